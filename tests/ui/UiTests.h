#pragma once
// The widget tests share one binary and one application object.
int RunSpinEdit64Tests(int argc, char** argv);
int RunControlsTests(int argc, char** argv);
int RunProgressDialogTests(int argc, char** argv);
int RunDialogsTests(int argc, char** argv);
int RunFileListTests(int argc, char** argv);

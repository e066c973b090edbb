#pragma once
// The erase windows' tests share one binary and one application object.
#include <QTest>

int RunFileListTests(int argc, char** argv);
int RunSecureEraseTests(int argc, char** argv);

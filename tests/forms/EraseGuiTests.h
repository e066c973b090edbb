#pragma once
// The erase dialog's tests, run with the application object of their binary.
#include <QTest>

int RunSecureEraseTests(int argc, char** argv);

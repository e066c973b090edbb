/*
 * Runs four GUI test suites in one process under one application object, exiting 1 on any failure.
 */
#include "AdvancedCopyTests.h"

#include "app/Application.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    int failures = 0;
    for (auto run : {RunLocationFrameTests, RunAdvancedCopyTests, RunBackupRestoreTests, RunDriveHotPlugTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}

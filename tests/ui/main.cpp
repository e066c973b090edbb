/*
 * Creates the application, runs each UI test suite in turn and exits with 1 if any reported
 * failures.
 */
#include "UiTests.h"

#include "app/Application.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    int failures = 0;
    for (auto run : {RunSpinEdit64Tests, RunControlsTests, RunProgressDialogTests, RunDialogsTests, RunFileListTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}

/*
 * Runs the secure erase GUI tests under one application object, exiting 1 on any failure.
 */
#include "EraseGuiTests.h"

#include "app/Application.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    return RunSecureEraseTests(argc, argv) == 0 ? 0 : 1;
}

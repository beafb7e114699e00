/*
 * Hands the command line to runApplication() and returns its exit code.
 */
#include "start/Application.h"

int main(int argc, char** argv)
{
    return vantrel::app::runApplication(argc, argv);
}

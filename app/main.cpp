/*
 * Passes the command line to runBrevant and returns its exit code.
 */
#include "app/BrevantApp.h"

int main(int argc, char** argv) { return brevant::runBrevant(argc, argv); }

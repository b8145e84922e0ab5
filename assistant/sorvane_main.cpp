/*
 * Passes the arguments and exit status through to DesignService::main.
 */
#include "assistant/Sorvane.h"

int main(int argc, char** argv) { return brevant::DesignService::main(argc, argv); }

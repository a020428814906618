/*
 * Entry point that passes the command line to runWithTable.
 */
#include "TableReporter.h"

int main (int argc, char** argv) { return wavecask::bench::runWithTable (argc, argv); }

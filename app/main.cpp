/*
 * Hands the arguments to RunQuillbeam and returns its exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) { return qb::RunQuillbeam(argc, argv); }

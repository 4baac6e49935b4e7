// diaghost's command line as a function: the program's main, and what the
// tests call in-process (over a machine of their own).
#pragma once

// Runs diaghost with its arguments (argv[0] the program name); returns its
// exit status. Prints to standard output and standard error.
int DiagHostMain(int argc, char** argv);

/*
 * Runs Execute without arguments; main yields status 0 should it return.
 */
#include "cmd/commands.hpp"

int main() { velmo::cmd::Execute(); }

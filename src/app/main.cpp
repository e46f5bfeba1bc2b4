#include "app/command_run.h"
#include "app/dialogue.h"

int main(int argc, char** argv) { return argc <= 1 ? run_dialogue() : run_command_line(argc, argv); }

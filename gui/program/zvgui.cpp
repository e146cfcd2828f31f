// ZVGUI, the program.
#include "gui/program/main_routine.h"

int main(int argc, char** argv) { zvgui::RunProgram(argc, argv); }

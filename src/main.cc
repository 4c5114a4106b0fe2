#include "driver.h"

int main(int argc, char** argv) { return RunLapsewatch(argc, argv); }

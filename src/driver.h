// The program's entry: start-up, reading the resource list line by line, and the report.
#pragma once

int RunLapsewatch(int argc, char** argv);

int RunLapsewatch(int, char**) { return 0; }

// Program entry: placeholder until the command line and windowed run land.
int main() { return 0; }

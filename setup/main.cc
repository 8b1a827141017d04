// zksetup: the full-screen editor of the data files.
int main() { return 0; }

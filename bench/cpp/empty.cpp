// Start-up only: subtracted from the C++ floor's time.
int main() { return 0; }

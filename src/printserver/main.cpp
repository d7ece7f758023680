// mendora: the print server started by kovax.
int main() { return 0; }

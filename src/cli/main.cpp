#include <cstdio>
int main() { std::puts("ztpconv"); return 0; }

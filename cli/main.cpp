#include <cstdio>

int main()
{
    std::puts("quillmark-cli: not built yet");
    return 0;
}

#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("\n***************************************\n*     Zarn Games Runner v%d.%d(%d)[r%d]    *\n***************************************\t \n", 1, 0, 9999, 45024);
    std::printf("usage: runner [-game FILE] [-headless] [-debugoutput FILE] [-output FILE] ...\n");
    return 0;
}

/* Converts its argument from UTF-8 to GB2312 through an installed
 * icvframework and prints the bytes in hex, then the module's file. */
#include <stdio.h>
#include <string.h>

#include <icvframework.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    icvf_t cd = icvf_open("GB2312", "UTF-8");
    if (cd == ICVF_OPEN_FAILED) {
        fprintf(stderr, "%s\n", icvf_error());
        return 1;
    }
    char out[256];
    char *in = argv[1], *op = out;
    size_t inleft = strlen(in), outleft = sizeof out;
    if (icvf_convert(cd, &in, &inleft, &op, &outleft) == (size_t)-1) {
        perror("icvf_convert");
        return 1;
    }
    for (char *p = out; p < op; p++)
        printf("%02X", (unsigned char)*p);
    printf("\n%s\n", icvf_module_file(cd));
    /* The module's own header came along. */
    return icvf_close(cd) == 0 && BEHAV_TRANSLIT == 0x4000 ? 0 : 1;
}

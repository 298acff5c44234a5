/* Converts its argument from UTF-8 to GB2312 through an installed
 * icvframework and prints the bytes in hex, then the module's file. */
#include <stdio.h>
#include <string.h>

#include <icvframework.h>

/* The framework's header brings the flags and requests, not the module's
 * records and entry points: this name is the consumer's own. */
typedef int converter_state;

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
    int flags = -1, translit = 1;
    converter_state ok = icvf_control(cd, CTL_GET_BEHAVIOR, &flags) == 0 && flags == 0 &&
                         icvf_control(cd, CTL_SET_TRANSLIT, &translit) == 0 &&
                         icvf_control(cd, CTL_GET_BEHAVIOR, &flags) == 0 &&
                         flags == (int)BEHAV_TRANSLIT;
    return icvf_close(cd) == 0 && ok ? 0 : 1;
}

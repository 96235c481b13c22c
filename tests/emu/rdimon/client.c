/* A C program on newlib's semihosting runtime: it prints, writes a file,
 * tries two paths that would leave the folder it is given, and exits 3. */
#include <stdio.h>
#include <stdlib.h>

static const char *outcome(FILE *file)
{
    if (file == NULL) {
        return "refused";
    }
    fclose(file);
    return "opened";
}

int main(int argc, char **argv)
{
    printf("hello from %s with %d argument(s)\n", argv[0], argc - 1);
    FILE *file = fopen("/report.txt", "w");
    if (file == NULL) {
        printf("cannot write report.txt\n");
        return 1;
    }
    fputs("written through semihosting\n", file);
    fclose(file);
    /* Above the root: lands in it. Through a link that leads out: refused. */
    printf("../above.txt: %s\n", outcome(fopen("../above.txt", "w")));
    printf("out/escape.txt: %s\n", outcome(fopen("out/escape.txt", "w")));
    exit(3);
}

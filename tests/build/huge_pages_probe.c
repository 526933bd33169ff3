/* Maps blocks as a compiler does and prints, for each, whether the kernel holds it marked for
 * huge pages ("hg" among its VmFlags in /proc/self/smaps) or not ("-"). Run by
 * huge_pages_check.sh, under the compile launcher and without it. The argument is a folder for
 * the file that the file mapping maps. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static int marked(void *block)
{
    FILE *smaps = fopen("/proc/self/smaps", "r");
    if (!smaps) {
        perror("smaps");
        exit(2);
    }
    char line[512];
    unsigned long address = (unsigned long)block;
    int inside = 0, found = 0;
    while (fgets(line, sizeof line, smaps)) {
        unsigned long begin, end;
        if (sscanf(line, "%lx-%lx ", &begin, &end) == 2) /* a mapping's first line */
            inside = begin <= address && address < end;
        else if (inside && strncmp(line, "VmFlags:", 8) == 0)
            found = strstr(line, " hg") != NULL;
    }
    fclose(smaps);
    return found;
}

static void show(const char *name, void *block)
{
    if (block == MAP_FAILED) {
        perror(name);
        exit(2);
    }
    printf("%s %s\n", name, marked(block) ? "hg" : "-");
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const size_t mega = 1 << 20;
    show("mmap-4M", mmap(NULL, 4 * mega, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    show("mmap64-4M", mmap64(NULL, 4 * mega, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    show("mmap-1M", mmap(NULL, mega, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    show("mmap-64K", mmap(NULL, 64 << 10, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    show("stack-8M", mmap(NULL, 8 * mega, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    show("readonly-4M", mmap(NULL, 4 * mega, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    char path[4096];
    snprintf(path, sizeof path, "%s/mapped", argv[1]);
    int descriptor = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0 || ftruncate(descriptor, 4 * mega) != 0) {
        perror(path);
        return 2;
    }
    show("file-4M", mmap(NULL, 4 * mega, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0));
    close(descriptor);
    return 0;
}

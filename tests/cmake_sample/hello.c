/* Prints the greeting that lies beside the program and its first argument,
   then ends with exit code 7, so a test sees the packed files, the
   arguments and the exit code arrive. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    char* slash = strrchr(path, '\\');
    if (slash == NULL) return 1;
    strcpy(slash + 1, "greeting.txt");
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 2;
    char text[256];
    size_t got = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[got] = 0;
    printf("%s|%s\n", text, argc > 1 ? argv[1] : "");
    return 7;
}

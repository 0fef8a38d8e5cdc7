// Whole runs of the dialogue, many in one process, for differential runs that
// would spend most of their time starting processes. Each input arrives on
// standard input as its length in decimal, a newline and its bytes; for each,
// the run's exit status, its output's length and a newline, then the output,
// go to standard output. The runs read and write memory, as from a pipe.
#include <cstdio>
#include <sstream>
#include <string>

#include "report/fitting_run.h"

int main()
{
    std::size_t size = 0;
    while (std::scanf("%zu", &size) == 1 && std::getchar() == '\n') {
        std::string input(size, '\0');
        if (std::fread(&input[0], 1, size, stdin) != size) return 1;
        std::istringstream in(input);
        std::ostringstream out;
        const int status = run_fitting(in, out);
        const std::string output = out.str();
        std::printf("%d %zu\n", status, output.size());
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

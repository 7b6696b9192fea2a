/* The workload as a guest program: the benchmark calls cpu_work directly;
   run from the shell, the program does a short run. */
#include "cpu_work.h"

int main(void) { return (int)(cpu_work(1) & 0x7F); }

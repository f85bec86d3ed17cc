/* Lançador das referências das bancadas: roda um comando como filho e, quando ele termina,
 * escreve numa linha o que o wait4 diz dele: "cpu_s maxrss_kib situacao".
 *
 *   bancada-lancador ARQUIVO comando [argumentos...]
 *
 * Por que um programa à parte: o ru_maxrss de um filho criado por posix_spawn (vfork) ou fork
 * de um processo grande começa no pico de memória de quem o criou (o kernel o leva adiante no
 * exec). Este processo é pequeno (C puro, uns poucos MB), então o pico que o wait4 devolve é o
 * do comando. SIGINT e SIGTERM recebidos vão ao filho; o lançador espera ele sair. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t filho = 0;

static void repassar(int sinal) {
    if (filho > 0)
        kill(filho, sinal);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "uso: %s ARQUIVO comando [argumentos...]\n", argv[0]);
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = repassar;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);

    pid_t p = fork();
    if (p < 0)
        return 127;
    if (p == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    filho = p;
    int situacao = 0;
    struct rusage u;
    memset(&u, 0, sizeof u);
    while (wait4(p, &situacao, 0, &u) < 0) {
        if (errno != EINTR)
            return 127;
    }
    FILE* saida = fopen(argv[1], "w");
    if (!saida)
        return 127;
    const double cpu = (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
                       (double)u.ru_stime.tv_usec / 1e6;
    const int codigo = WIFEXITED(situacao) ? WEXITSTATUS(situacao) : 128 + WTERMSIG(situacao);
    fprintf(saida, "%.6f %ld %d\n", cpu, u.ru_maxrss, codigo);
    fclose(saida);
    return 0;
}

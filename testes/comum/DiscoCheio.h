#pragma once

// O disco "cheio" para os testes: enquanto vive, nenhum arquivo do processo cresce além de
// `limite` bytes (RLIMIT_FSIZE; a escrita falha com EFBIG, como falharia com ENOSPC), também
// para root e sem montar nada. O sinal SIGXFSZ fica ignorado no meio tempo.
#include <csignal>
#include <sys/resource.h>

class DiscoCheio {
public:
    explicit DiscoCheio(rlim_t limite = 16) {
        ::getrlimit(RLIMIT_FSIZE, &antes_);
        sinalAntes_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cheio = antes_;
        cheio.rlim_cur = limite;
        ::setrlimit(RLIMIT_FSIZE, &cheio);
    }
    ~DiscoCheio() {
        ::setrlimit(RLIMIT_FSIZE, &antes_);
        std::signal(SIGXFSZ, sinalAntes_);
    }
    DiscoCheio(const DiscoCheio&) = delete;
    DiscoCheio& operator=(const DiscoCheio&) = delete;

private:
    rlimit antes_{};
    void (*sinalAntes_)(int) = SIG_DFL;
};

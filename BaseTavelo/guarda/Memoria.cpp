/*
 * Hints the kernel to back a large buffer with huge pages and to fault it in for writing at once.
 * It only touches page ranges that lie wholly inside the buffer.
 */
#include "guarda/Memoria.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Buffers under 1 MiB are left alone, and the huge-page alignment used below is 2 MiB.
constexpr qsizetype minimo = qsizetype(1) << 20;
constexpr std::uintptr_t paginaGrande = std::uintptr_t(2) << 20;
}  // namespace

void prepararMemoria(void* inicio, qsizetype tamanho) {
    if (!inicio || tamanho < minimo)
        return;
    const auto pagina = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto a = reinterpret_cast<std::uintptr_t>(inicio);
    const auto b = a + std::uintptr_t(tamanho);
    // Só as páginas inteiras de dentro do buffer: as das pontas podem ser de outro.
    const std::uintptr_t grandeA = (a + paginaGrande - 1) & ~(paginaGrande - 1);
    const std::uintptr_t grandeB = b & ~(paginaGrande - 1);
    if (grandeB > grandeA)
        ::madvise(reinterpret_cast<void*>(grandeA), grandeB - grandeA, MADV_HUGEPAGE);
    // Applies the same rounding at the normal page size for the prefault, so a buffer too small
    // for any whole huge page still gets its whole normal pages populated.
    const std::uintptr_t paginaA = (a + pagina - 1) & ~(pagina - 1);
    const std::uintptr_t paginaB = b & ~(pagina - 1);
    if (paginaB > paginaA)
        ::madvise(reinterpret_cast<void*>(paginaA), paginaB - paginaA, MADV_POPULATE_WRITE);
}

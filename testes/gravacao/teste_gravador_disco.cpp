// Nada na thread principal espera o disco: a escrita dos registros salvos pelo
// gravador (início, projeto, envio, reparo) e o fsync do áudio vão para a fila
// "taveloapp.guarda", e o registro vai ao disco antes do rename. Este executável
// troca o fsync e o rename da libc por uns que contam em que thread cada chamada
// rodou e em que ordem.

#include "FilaPresa.h"
#include "GravadorDeTeste.h"
#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> naPrincipal{0};
std::atomic<int> naFila{0};
std::atomic<int> emOutra{0};

// A ordem das chamadas na fila: "fsync arquivo", "fsync pasta", "rename".
std::mutex travaDaOrdem;
std::vector<std::string> ordem;

void anotar(std::string passo) {
    if (!FilaSerial::daGuarda().nestaThread())
        return;
    std::lock_guard t(travaDaOrdem);
    ordem.push_back(std::move(passo));
}

void zerar() {
    FilaSerial::daGuarda().sincrono([] {});
    naPrincipal = 0;
    naFila = 0;
    emOutra = 0;
    std::lock_guard t(travaDaOrdem);
    ordem.clear();
}

} // namespace

extern "C" int fsync(int fd) {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ++naPrincipal;
    } else if (FilaSerial::daGuarda().nestaThread()) {
        ++naFila;
    } else {
        ++emOutra;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        anotar(S_ISDIR(st.st_mode) ? "fsync pasta" : "fsync arquivo");
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* de, const char* para) {
    anotar("rename");
    return static_cast<int>(::syscall(SYS_rename, de, para));
}

class TesteGravadorDisco : public QObject {
    Q_OBJECT

private slots:
    void oGravadorNaoEsperaODiscoNaThreadPrincipal() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        DadosDaGravacao caida;
        caida.id = QUuid::createUuid();
        caida.inicio = t.agora.addSecs(-600);
        {
            const Guarda guarda(t.pasta);
            guarda.salvar(caida, t.cofre);
            auto escrita = guarda.escrita(caida.id, t.cofre);
            escrita->acrescentar(QByteArray("áudio"));
            FilaSerial::daGuarda().sincrono([&] { escrita->fechar(); });
        }
        zerar();

        // Início (registro sem fim), projeto da em andamento, parada e guarda.
        QCoro::waitFor(g.gravar(QStringLiteral("Zoom")));
        QVERIFY(g.gravando());
        g.mudarProjeto(ProjetoDoApp{QStringLiteral("k"), QStringLiteral("Projeto")}, std::nullopt);
        QTest::qWait(100);
        g.parar();
        QCoro::waitFor(g.guardado());
        // A conclusão repara a interrompida (salva o fim dela).
        QCOMPARE(g.gravacoes().size(), 2);
        const QUuid id = g.gravacoes().first().dados.id == caida.id ? g.gravacoes().last().dados.id
                                                                    : g.gravacoes().first().dados.id;
        // Envio e projeto de uma guardada valem já na lista.
        EnvioDaGravacao envio;
        envio.situacao = EnvioDaGravacao::Codigo::falhou;
        QVERIFY(QCoro::waitFor(g.registrarEnvio(envio, id)));
        g.mudarProjeto(ProjetoDoApp{QStringLiteral("o"), QStringLiteral("Outro")}, id);
        const auto lida = Guarda(t.pasta).ler(id, t.cofre);
        QVERIFY(lida && lida->envio && lida->projeto);
        QCOMPARE(lida->projeto->chave, QStringLiteral("o"));
        // Descarte e início que falha depois de criar o arquivo de áudio.
        QCoro::waitFor(g.gravar());
        g.descartar();
        QCoro::waitFor(g.guardado());
        t.configComputador.lancaAoIniciar = true;
        QCoro::waitFor(g.gravar());
        QVERIFY(g.alerta());

        FilaSerial::daGuarda().sincrono([] {});
        QCOMPARE(naPrincipal.load(), 0);
        QVERIFY(naFila.load() > 0);
        QCOMPARE(emOutra.load(), 0);
    }

    // Salvo da thread principal, o registro novo vale já, mesmo com a fila
    // ocupada; a escrita, o fsync e o rename rodam depois, na fila, só do mais novo.
    void salvarNaPrincipalSincronizaNaFila() {
        QTemporaryDir dir;
        const Guarda guarda(dir.path() + QStringLiteral("/Gravacoes"));
        const Cofre cofre = GravadorDeTeste::cofrePadrao();
        DadosDaGravacao d;
        d.id = QUuid::createUuid();
        d.inicio = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        zerar();
                FilaPresa fila;
        guarda.salvarNaFila(d, cofre);
        d.app = QStringLiteral("Zoom");
        guarda.salvarNaFila(d, cofre);
        QCOMPARE(guarda.ler(d.id, cofre)->app, std::optional<QString>(QStringLiteral("Zoom")));
        QCOMPARE(naPrincipal.load(), 0);
        QCOMPARE(naFila.load(), 0);
        fila.soltar();
        FilaSerial::daGuarda().sincrono([] {});
        QCOMPARE(naFila.load(), 2); // arquivo e pasta, só do mais novo
        {
            // Uma queda de energia entre os passos nunca deixa um ID.dados vazio.
            std::lock_guard trava(travaDaOrdem);
            QCOMPARE(ordem, (std::vector<std::string>{"fsync arquivo", "rename", "fsync pasta"}));
        }
        QCOMPARE(naPrincipal.load(), 0);
        QCOMPARE(Guarda(guarda.pasta()).ler(d.id, cofre)->app, std::optional<QString>(QStringLiteral("Zoom")));
        // Na própria fila, o temporário vai ao disco antes do rename.
        zerar();
        FilaSerial::daGuarda().sincrono([&] { guarda.salvar(d, cofre); });
        QCOMPARE(naFila.load(), 2);
        QCOMPARE(QDir(guarda.pasta()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Apagada antes de a fila escrever o registro salvo na principal: nada volta ao disco,
    // nem aparece na lista.
    void apagarAntesDaFilaNaoRessuscita() {
        QTemporaryDir dir;
        const Guarda guarda(dir.path() + QStringLiteral("/Gravacoes"));
        const Cofre cofre = GravadorDeTeste::cofrePadrao();
        DadosDaGravacao d;
        d.id = QUuid::createUuid();
        d.inicio = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        d.fim = d.inicio.addSecs(60);
        FilaPresa fila;
        guarda.salvarNaFila(d, cofre);
        QVERIFY(guarda.ler(d.id, cofre));
        guarda.apagar(d.id);
        QVERIFY(!guarda.ler(d.id, cofre));
        fila.soltar();
        FilaSerial::daGuarda().sincrono([] {});
        QVERIFY(!QFile::exists(guarda.dados(d.id)));
        QVERIFY(guarda.listar(cofre).isEmpty());
        QCOMPARE(QDir(guarda.pasta()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TesteGravadorDisco)
#include "teste_gravador_disco.moc"

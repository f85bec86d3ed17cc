/*
 * Tests how ChaveDaPessoa gives each user a Cofre, using an in-memory store that records every
 * call and can be told to fail. The Cofre is derived from one master key, kept under
 * Chaveiro::contaDaChave at a single place. GuardaDeTeste sets up a temporary recordings folder
 * with or without an encrypted audio file. That lets each case decide whether losing the master
 * key may be fixed by creating a new one. The store's call log and item count show which keychain
 * operations happened, and each case checks them after calling obter or the provider.
 */
#include "guarda/ChaveDaPessoa.h"
#include "guarda/FalhaDoChaveiro.h"
#include "gravacao/Alerta.h"

#include "ArmazemNaMemoria.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using Op = ArmazemNaMemoria::Operacao;

namespace {

// Every call in these tests targets this place. criaAChaveSoSemAudioCifrado checks that each
// recorded call used it together with the default service.
const LugarDoChaveiro destino = LugarDoChaveiro::protecaoDeDados(LugarDoChaveiro::grupoDoApp);

// Uma guarda numa pasta temporária, com ou sem um áudio cifrado.
struct GuardaDeTeste {
    explicit GuardaDeTeste(bool comAudio) {
        if (comAudio) {
            // A file at the audio path for a fresh id makes temCifradas() report true, which the
            // table-driven test checks before relying on it.
            QFile f(guarda.audio(QUuid::createUuid()));
            if (f.open(QIODevice::WriteOnly))
                f.write("TVC2");
        }
    }
    // pasta must stay declared before guarda. Members initialise in declaration order, so guarda
    // gets pasta.path() only after the temporary folder exists.
    QTemporaryDir pasta;
    Guarda guarda{pasta.path()};
};

}  // namespace

class TesteChaveiroDaPessoa : public QObject {
    Q_OBJECT

private slots:
    void semUsuarioNaoTocaOChaveiro();
    void criaAChaveSoSemAudioCifrado_data();
    void criaAChaveSoSemAudioCifrado();
    void erroDoChaveiroPassaComoVem();
    void duasPessoasDividemAChaveMestra();
    void provedorLeOChaveiroACadaChamada();
};

void TesteChaveiroDaPessoa::semUsuarioNaoTocaOChaveiro() {
    GuardaDeTeste g(false);
    ArmazemNaMemoria armazem;
    try {
        // With no user, obter must throw Alerta semChave before it reaches the store. The call
        // count of zero afterwards proves the keychain was never touched.
        ChaveDaPessoa::obter(std::nullopt, g.guarda, destino, armazem);
        QFAIL("devia lançar");
    } catch (const Alerta& a) {
        QCOMPARE(a.caso(), Alerta::Caso::semChave);
    }
    QCOMPARE(armazem.chamadas().size(), 0);
}

void TesteChaveiroDaPessoa::criaAChaveSoSemAudioCifrado_data() {
    QTest::addColumn<bool>("comAudio");
    QTest::addColumn<bool>("chaveGuardada");
    QTest::addColumn<bool>("abre");
    // A new master key is created only in the first row. In the second row, recordings exist but
    // the key is gone, so obter must fail instead of creating a key, as the message checked below
    // states.
    QTest::newRow("primeira partida: pasta vazia, sem chave → cria") << false << false << true;
    QTest::newRow("áudio cifrado sem chave → não cria") << true << false << false;
    QTest::newRow("áudio cifrado com chave → usa a guardada") << true << true << true;
    QTest::newRow("pasta vazia com chave → usa a guardada") << false << true << true;
}

void TesteChaveiroDaPessoa::criaAChaveSoSemAudioCifrado() {
    QFETCH(bool, comAudio);
    QFETCH(bool, chaveGuardada);
    QFETCH(bool, abre);
    GuardaDeTeste g(comAudio);
    QCOMPARE(g.guarda.temCifradas(), comAudio);
    ArmazemNaMemoria armazem;
    // 32 bytes of 0x7e, easy to tell apart from a generated key, so the rows with a stored key can
    // check that it was used unchanged.
    const QByteArray guardada(32, '\x7e');
    if (chaveGuardada)
        armazem.por(Chaveiro::contaDaChave, destino, guardada);

    try {
        const Cofre cofre = ChaveDaPessoa::obter(QStringLiteral("usuario-1"), g.guarda, destino, armazem);
        QVERIFY(abre);
        const auto mestra = armazem.item(Chaveiro::contaDaChave, destino);
        QVERIFY(mestra);
        QCOMPARE(mestra->size(), 32);
        if (chaveGuardada)
            QCOMPARE(*mestra, guardada);
        // The Cofre must equal Cofre::daPessoa(master, user), so the per-person key comes from the
        // stored master plus the user id.
        QCOMPARE(cofre.chave(), Cofre::daPessoa(*mestra, QStringLiteral("usuario-1")).chave());
    } catch (const FalhaDoChaveiro& f) {
        QVERIFY(!abre);
        QCOMPARE(f.situacao(), FalhaDoChaveiro::naoEncontrado);
        QCOMPARE(f.descricao(), QStringLiteral("A chave das gravações não está no chaveiro deste computador. "
                                               "As gravações cifradas não abrem e nenhuma chave nova foi criada."));
        // The failing path must leave the store with no item, so no substitute key is left behind.
        QCOMPARE(armazem.quantosItens(), 0);
    }
    for (const auto& c : armazem.chamadas()) {
        QCOMPARE(c.servico, Chaveiro::servicoPadrao);
        QCOMPARE(c.lugar, destino);
    }
}

void TesteChaveiroDaPessoa::erroDoChaveiroPassaComoVem() {
    GuardaDeTeste g(false);
    ArmazemNaMemoria armazem;
    // The hook fails only read calls, returning the trancado status. obter must rethrow that
    // status as it comes and write nothing.
    armazem.falhar = [](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
        return c.operacao == Op::ler ? std::optional<qint32>(FalhaDoChaveiro::trancado) : std::nullopt;
    };
    try {
        ChaveDaPessoa::obter(QStringLiteral("u"), g.guarda, destino, armazem);
        QFAIL("devia lançar");
    } catch (const FalhaDoChaveiro& f) {
        QCOMPARE(f.situacao(), FalhaDoChaveiro::trancado);
    }
    QCOMPARE(armazem.quantosItens(), 0);
}

void TesteChaveiroDaPessoa::duasPessoasDividemAChaveMestra() {
    GuardaDeTeste g(false);
    ArmazemNaMemoria armazem;
    const Cofre ana = ChaveDaPessoa::obter(QStringLiteral("ana"), g.guarda, destino, armazem);
    const Cofre bia = ChaveDaPessoa::obter(QStringLiteral("bia"), g.guarda, destino, armazem);
    QCOMPARE(armazem.quantosItens(), 1);  // um item de chave mestra para as duas
    // Both Cofres come from the same master item, yet the user id makes their keys and identifiers
    // differ.
    QVERIFY(ana.chave() != bia.chave());
    QVERIFY(ana.identificador() != bia.identificador());
    // A mesma pessoa de novo tem o mesmo Cofre.
    QCOMPARE(ChaveDaPessoa::obter(QStringLiteral("ana"), g.guarda, destino, armazem).chave(), ana.chave());
    // O que uma sela a outra não abre.
    const QByteArray selado = ana.selar("texto", "ctx");
    QCOMPARE(ana.abrir(selado, "ctx"), QByteArray("texto"));
    // Data sealed by ana's Cofre must not open with bia's: abrir throws Falha.
    QVERIFY_THROWS_EXCEPTION(Falha, bia.abrir(selado, "ctx"));
}

void TesteChaveiroDaPessoa::provedorLeOChaveiroACadaChamada() {
    GuardaDeTeste g(false);
    auto armazem = std::make_shared<ArmazemNaMemoria>();
    std::optional<QString> usuario;
    // The lambda captures usuario by reference, so each call to the provider sees the value
    // current at that moment.
    const auto cofre = ChaveDaPessoa::provedor([&usuario] { return usuario; }, g.guarda, destino, armazem);

    QVERIFY_THROWS_EXCEPTION(Alerta, cofre());
    usuario = QStringLiteral("ana");
    const Cofre primeiro = cofre();
    const auto leituras = [&] {
        return std::count_if(armazem->chamadas().begin(), armazem->chamadas().end(),
                             [](const auto& c) { return c.operacao == Op::ler; });
    };
    const auto antes = leituras();
    QCOMPARE(cofre().chave(), primeiro.chave());
    // A repeated call adds exactly one read, showing the provider looks the key up again each time
    // instead of keeping it.
    QCOMPARE(leituras(), antes + 1);  // nada guardado entre chamadas

    // Com um áudio cifrado na pasta e a chave perdida, nenhuma chave nova nasce.
    QFile f(g.guarda.audio(QUuid::createUuid()));
    // An empty audio file plus the deleted master key recreate the lost-key case through the
    // provider, which must throw FalhaDoChaveiro and leave the store empty.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    armazem->apagar(Chaveiro::servicoPadrao, Chaveiro::contaDaChave, destino);
    QVERIFY_THROWS_EXCEPTION(FalhaDoChaveiro, cofre());
    QCOMPARE(armazem->quantosItens(), 0);
}

// Runs the slots with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TesteChaveiroDaPessoa)
#include "teste_chaveiro_da_pessoa.moc"

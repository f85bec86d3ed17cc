/*
 * Runs MigracaoDoChaveiro::preparar against an in-memory keychain store and in-memory preferences,
 * then checks where the key and the session end up, whether the mark is set, which account
 * preferences survive and which log lines appear. Each table row seeds the store in two places,
 * the file place and the app group's data-protection place. It then applies a Defeito, a function
 * that installs failure hooks on the store before the call. Afterwards the recorded calls are
 * checked too: each must target the requested service in one of the two places, there must be none
 * when the mark was set or the target is the file place, and the file copy of the key may only be
 * deleted after a destination read. Two standalone tests cover a mark stored as text and repeated
 * starts after a rewrite.
 */
#include "guarda/Chaveiro.h"
#include "guarda/MigracaoDoChaveiro.h"

#include "ArmazemNaMemoria.h"
#include "PreferenciasNaMemoria.h"
#include "RegistroCapturado.h"

#include <QTest>

using Op = ArmazemNaMemoria::Operacao;
using Defeito = std::function<void(ArmazemNaMemoria&)>;
// Registers the callback type so it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Defeito)

namespace {

// Every call the store records is compared to this name at the end of preparar, so a call to any
// other service fails the row.
const QString servico = QStringLiteral("taveloapp");
const QString contaChave = Chaveiro::contaDaChave;
const QString contaSessao = MigracaoDoChaveiro::contaDaSessao;
// The two places rows seed and inspect; a recorded call to any third place fails the test.
const LugarDoChaveiro arquivo = LugarDoChaveiro::arquivo();
const LugarDoChaveiro destino = LugarDoChaveiro::protecaoDeDados(LugarDoChaveiro::grupoDoApp);

// Two distinct 32-byte keys, so rows can tell "same key in both places" apart from "different
// keys".
const QByteArray K1 = QByteArray(32, '\x11');
const QByteArray K2 = QByteArray(32, '\x22');
const QByteArray S1 = QByteArrayLiteral("sessao-um");
const QByteArray S2 = QByteArrayLiteral("sessao-dois");
const QByteArray nada;  // nulo = item ausente

// Regras dos defeitos: operação, conta, lugar e, se dada, a vez.
bool casa(const ArmazemNaMemoria::Chamada& c, Op op, const QString& conta, const LugarDoChaveiro& lugar,
          int vez = 0) {
    // vez 0 is a wildcard that matches every occurrence. Any other value matches only the call
    // with that vez. As the rows use it, vez 1 on a destination read of the key is the first check
    // there and vez 2 is the re-read after the copy is written.
    return c.operacao == op && c.conta == conta && c.lugar == lugar && (vez == 0 || c.vez == vez);
}

// The returned Defeito wraps whatever falhar hook is already installed. Matching calls report
// FalhaDoChaveiro::erroInterno; other calls go to the earlier hook, or get nullopt when there is
// none. This chaining is what lets e() stack several failures, as in the row where both the
// rewrite and the write back to the file fail.
Defeito falhar(Op op, QString conta, LugarDoChaveiro lugar, int vez = 0) {
    return [=](ArmazemNaMemoria& a) {
        // Captured by value before the hook is replaced, so the new lambda can still delegate to
        // it.
        auto anterior = a.falhar;
        a.falhar = [=](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
            if (casa(c, op, conta, lugar, vez))
                return FalhaDoChaveiro::erroInterno;
            return anterior ? anterior(c) : std::nullopt;
        };
    };
}

// Makes the one matching read return bytes instead of the stored value. Unlike falhar it
// overwrites any earlier lerOutro hook instead of chaining, so a row can only use one of these.
Defeito lerOutro(QString conta, LugarDoChaveiro lugar, int vez, QByteArray bytes) {
    return [=](ArmazemNaMemoria& a) {
        a.lerOutro = [=](const ArmazemNaMemoria::Chamada& c) -> std::optional<QByteArray> {
            if (casa(c, Op::ler, conta, lugar, vez))
                return bytes;
            return std::nullopt;
        };
    };
}

// A delete of this account then removes it from every place, not only the one named. This is how
// rows simulate deleting the file copy also wiping the destination copy.
Defeito exclusaoAtingeTodos(QString conta) {
    return [=](ArmazemNaMemoria& a) {
        a.apagarAtingeTodos = [=](const ArmazemNaMemoria::Chamada& c) { return c.conta == conta; };
    };
}

// Applies the defects in list order. Order matters because later falhar hooks wrap earlier ones
// and a later lerOutro replaces an earlier one.
Defeito e(std::initializer_list<Defeito> varios) {
    // Copied into a QList because the array behind an initializer_list ends with the call, while
    // the returned lambda runs later.
    QList<Defeito> lista(varios);
    return [=](ArmazemNaMemoria& a) {
        for (const Defeito& d : lista)
            d(a);
    };
}

// Leaves the store behaving normally.
const Defeito nenhum = [](ArmazemNaMemoria&) {};

// Log lines are expected in the form the capture records them: a level prefix followed by the
// text.
QString info(const QString& t) { return QStringLiteral("info: ") + t; }
QString aviso(const QString& t) { return QStringLiteral("warning: ") + t; }
QString grave(const QString& t) { return QStringLiteral("critical: ") + t; }

// A null array in an input column means "absent", so nothing is stored for that account and place.
void porSeHouver(ArmazemNaMemoria& a, const QString& conta, const LugarDoChaveiro& lugar, const QByteArray& v) {
    if (!v.isNull())
        a.por(conta, lugar, v);
}

// Turns an absent item back into a null array, so expected columns written with nada compare equal
// to "nothing stored".
QByteArray ouNada(const std::optional<QByteArray>& v) { return v.value_or(QByteArray()); }

}  // namespace

// Each slot builds its own store and preferences, so no row sees another row's state.
class TesteMigracao : public QObject {
    Q_OBJECT

private slots:
    void preparar_data();
    void preparar();
    void marcaQueNaoEhBooleanoNaoContaComoPosta();
    void segundaPartidaNaoTocaOChaveiro();
};

// Columns up to defeito are inputs and the rest are the expected results. contaEsquecida true
// means every account preference must be gone afterwards. registros lists the expected log lines
// in order.
void TesteMigracao::preparar_data() {
    QTest::addColumn<LugarDoChaveiro>("alvo");
    QTest::addColumn<bool>("marcaAntes");
    QTest::addColumn<QByteArray>("chaveNoArquivo");
    QTest::addColumn<QByteArray>("chaveNoDestino");
    QTest::addColumn<QByteArray>("sessaoNoArquivo");
    QTest::addColumn<QByteArray>("sessaoNoDestino");
    QTest::addColumn<Defeito>("defeito");
    // Esperado:
    QTest::addColumn<LugarDoChaveiro>("lugar");
    QTest::addColumn<bool>("marcaDepois");
    QTest::addColumn<QByteArray>("chaveNoArquivoDepois");
    QTest::addColumn<QByteArray>("chaveNoDestinoDepois");
    QTest::addColumn<QByteArray>("sessaoNoArquivoDepois");
    QTest::addColumn<QByteArray>("sessaoNoDestinoDepois");
    QTest::addColumn<bool>("contaEsquecida");
    QTest::addColumn<QStringList>("registros");

    // Used for rows that expect no log line at all.
    const QStringList mudo;

    // Sem o grupo de acesso nada muda, nem a marca.
    QTest::newRow("sem direito: fica no arquivo")
        << arquivo << false << K1 << nada << S1 << nada << nenhum
        << arquivo << false << K1 << nada << S1 << nada << false << mudo;
    // With the mark already set the store is left alone, even though the target is the destination
    // and the key still sits in the file.
    QTest::newRow("marca posta: nada é tocado")
        << destino << true << K1 << nada << S1 << nada << nenhum
        << destino << true << K1 << nada << S1 << nada << false << mudo;

    // Passo da chave.
    QTest::newRow("chave copiada, conferida e removida")
        << destino << false << K1 << nada << nada << nada << nenhum
        << destino << true << nada << K1 << nada << nada << false << mudo;
    // Having nothing to move still counts as done, so the mark is set.
    QTest::newRow("nada em lugar nenhum")
        << destino << false << nada << nada << nada << nada << nenhum
        << destino << true << nada << nada << nada << nada << false << mudo;
    QTest::newRow("chave só no destino")
        << destino << false << nada << K2 << nada << nada << nenhum
        << destino << true << nada << K2 << nada << nada << false << mudo;
    // When both places hold the same bytes, only the file copy is deleted.
    QTest::newRow("mesma chave nos dois: a do arquivo sai")
        << destino << false << K1 << K1 << nada << nada << nenhum
        << destino << true << nada << K1 << nada << nada << false << mudo;
    // With different keys neither one is deleted. The destination key is the one kept in use, only
    // an info line is logged, and the mark is still set.
    QTest::newRow("chaves diferentes: a do destino prevalece")
        << destino << false << K1 << K2 << nada << nada << nenhum
        << destino << true << K1 << K2 << nada << nada << false
        << QStringList{info(MigracaoDoChaveiro::textoOutraChave)};
    // vez 2 is the re-read of the destination after copying. Returning K2 instead of K1 makes the
    // copy count as wrong: it is removed from the destination, the result falls back to the file
    // place, the mark stays unset and the session step never runs.
    QTest::newRow("releitura do destino com outros bytes: cópia apagada, fica no arquivo")
        << destino << false << K1 << nada << S1 << S2 << lerOutro(contaChave, destino, 2, K2)
        << arquivo << false << K1 << nada << S1 << S2 << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // Every key failure below falls back to the file place, leaves the mark unset and logs
    // textoChaveNaoCopiada.
    QTest::newRow("leitura da chave no arquivo falha")
        << destino << false << K1 << nada << S1 << nada << falhar(Op::ler, contaChave, arquivo)
        << arquivo << false << K1 << nada << S1 << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    QTest::newRow("leitura da chave no destino falha")
        << destino << false << K1 << nada << nada << nada << falhar(Op::ler, contaChave, destino, 1)
        << arquivo << false << K1 << nada << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    QTest::newRow("sem chave no arquivo e leitura do destino falha")
        << destino << false << nada << nada << nada << nada << falhar(Op::ler, contaChave, destino, 1)
        << arquivo << false << nada << nada << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // A failed write leaves nothing in the destination.
    QTest::newRow("gravação no destino falha")
        << destino << false << K1 << nada << nada << nada << falhar(Op::gravar, contaChave, destino)
        << arquivo << false << K1 << nada << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // A failed re-read here leaves the written copy in the destination, so K1 is in both places,
    // yet the result is still the file place.
    QTest::newRow("releitura depois da gravação falha")
        << destino << false << K1 << nada << nada << nada << falhar(Op::ler, contaChave, destino, 2)
        << arquivo << false << K1 << K1 << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // Deleting the file copy also removes the destination copy. The key is written to the
    // destination again and the result stays the destination, but the mark is not set, so the next
    // start checks everything again.
    QTest::newRow("exclusão no arquivo leva o destino: regravada")
        << destino << false << K1 << nada << nada << nada << exclusaoAtingeTodos(contaChave)
        << destino << false << nada << K1 << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoRegravado)};
    // A failed re-read after the delete is treated like a different value, so the key is written
    // again.
    QTest::newRow("releitura depois da exclusão falha: conta como diferente, regravada")
        << destino << false << K1 << K1 << nada << nada << falhar(Op::ler, contaChave, destino, 2)
        << destino << false << nada << K1 << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoRegravado)};
    // vez 2 on the destination write is the rewrite. When it fails, the key is written back to the
    // file place.
    QTest::newRow("destino perdido e regravação falha: chave volta ao arquivo")
        << destino << false << K1 << nada << nada << nada
        << e({exclusaoAtingeTodos(contaChave), falhar(Op::gravar, contaChave, destino, 2)})
        << arquivo << false << K1 << nada << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // vez 4 on the destination read is the check after the rewrite. Different bytes there send the
    // key back to the file place and leave K1 in the destination as well.
    QTest::newRow("releitura da regravação difere: chave volta ao arquivo")
        << destino << false << K1 << nada << nada << nada
        << e({exclusaoAtingeTodos(contaChave), lerOutro(contaChave, destino, 4, K2)})
        << arquivo << false << K1 << K1 << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};
    // When writing back to the file also fails, the key is gone from both places. The critical
    // line is logged before the warning.
    QTest::newRow("chave não volta ao arquivo: registro de falha grave")
        << destino << false << K1 << nada << nada << nada
        << e({exclusaoAtingeTodos(contaChave), falhar(Op::gravar, contaChave, destino, 2),
              falhar(Op::gravar, contaChave, arquivo)})
        << arquivo << false << nada << nada << nada << nada << false
        << QStringList{grave(MigracaoDoChaveiro::textoChaveNaoVoltou),
                       aviso(MigracaoDoChaveiro::textoChaveNaoCopiada)};

    // Passo da sessão (a chave já está no destino).
    QTest::newRow("sessão só no arquivo: apagada e a pessoa sai")
        << destino << false << nada << K1 << S1 << nada << nenhum
        << destino << true << nada << K1 << nada << nada << true << mudo;
    // With a session in both places, the file one is deleted, the destination one is kept and the
    // account preferences survive. By contrast, a session only in the file (previous row) is
    // deleted without being copied, and the account preferences are cleared.
    QTest::newRow("sessão nos dois: a do arquivo sai")
        << destino << false << nada << K1 << S1 << S2 << nenhum
        << destino << true << nada << K1 << nada << S2 << false << mudo;
    QTest::newRow("sessão só no destino")
        << destino << false << nada << K1 << nada << S2 << nenhum
        << destino << true << nada << K1 << nada << S2 << false << mudo;
    // The key step has already moved K1 by the time the session read fails, so the key stays in
    // the destination while the file session and the preferences stay and the mark is not set.
    QTest::newRow("leitura da sessão falha: não marca")
        << destino << false << K1 << nada << S1 << nada << falhar(Op::ler, contaSessao, destino)
        << destino << false << nada << K1 << S1 << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoNaoMarcada)};
    // Deleting the file session also removes the destination one. S2 is written back and the mark
    // is left unset.
    QTest::newRow("exclusão da sessão leva o destino: regravada")
        << destino << false << nada << K1 << S1 << S2 << exclusaoAtingeTodos(contaSessao)
        << destino << false << nada << K1 << nada << S2 << false
        << QStringList{aviso(MigracaoDoChaveiro::textoRegravado)};
    // If that rewrite fails, the destination session is lost too and only textoNaoMarcada is
    // logged.
    QTest::newRow("exclusão da sessão leva o destino e a regravação falha")
        << destino << false << nada << K1 << S1 << S2
        << e({exclusaoAtingeTodos(contaSessao), falhar(Op::gravar, contaSessao, destino)})
        << destino << false << nada << K1 << nada << nada << false
        << QStringList{aviso(MigracaoDoChaveiro::textoNaoMarcada)};
    // Both steps run in the same start: the key rewrite keeps the mark unset, yet the file session
    // is still deleted and the account is forgotten.
    QTest::newRow("chave regravada e sessão do arquivo apagada")
        << destino << false << K1 << nada << S1 << nada << exclusaoAtingeTodos(contaChave)
        << destino << false << nada << K1 << nada << nada << true
        << QStringList{aviso(MigracaoDoChaveiro::textoRegravado)};
}

void TesteMigracao::preparar() {
    QFETCH(LugarDoChaveiro, alvo);
    QFETCH(bool, marcaAntes);
    QFETCH(QByteArray, chaveNoArquivo);
    QFETCH(QByteArray, chaveNoDestino);
    QFETCH(QByteArray, sessaoNoArquivo);
    QFETCH(QByteArray, sessaoNoDestino);
    QFETCH(Defeito, defeito);

    ArmazemNaMemoria armazem;
    porSeHouver(armazem, contaChave, arquivo, chaveNoArquivo);
    porSeHouver(armazem, contaChave, destino, chaveNoDestino);
    porSeHouver(armazem, contaSessao, arquivo, sessaoNoArquivo);
    porSeHouver(armazem, contaSessao, destino, sessaoNoDestino);
    // Hooks are installed only after seeding, so they affect only what preparar does.
    defeito(armazem);

    PreferenciasNaMemoria preferencias;
    if (marcaAntes)
        preferencias.definirBooleano(MigracaoDoChaveiro::chaveDaMarca, true);
    // Every account preference gets a value, so afterwards the test can tell exactly which ones
    // were cleared.
    for (const QString& chave : MigracaoDoChaveiro::preferenciasDaConta)
        preferencias.definirTexto(chave, QStringLiteral("valor de ") + chave);
    // An unrelated preference that must survive every row; the QVERIFY after the call checks it.
    preferencias.definirBooleano(QStringLiteral("gravarReunioesAutomaticamente"), true);

    // Created before preparar so it captures every line that preparar logs.
    RegistroCapturado registro;
    const LugarDoChaveiro lugar = MigracaoDoChaveiro::preparar(alvo, servico, armazem, preferencias);

    QTEST(lugar, "lugar");
    // An absent mark reads as false, matching the expected column.
    QTEST(preferencias.booleano(MigracaoDoChaveiro::chaveDaMarca).value_or(false), "marcaDepois");
    QTEST(ouNada(armazem.item(contaChave, arquivo)), "chaveNoArquivoDepois");
    QTEST(ouNada(armazem.item(contaChave, destino)), "chaveNoDestinoDepois");
    QTEST(ouNada(armazem.item(contaSessao, arquivo)), "sessaoNoArquivoDepois");
    QTEST(ouNada(armazem.item(contaSessao, destino)), "sessaoNoDestinoDepois");
    QFETCH(bool, contaEsquecida);
    for (const QString& chave : MigracaoDoChaveiro::preferenciasDaConta)
        QCOMPARE(preferencias.texto(chave).has_value(), !contaEsquecida);
    QVERIFY(preferencias.booleano(QStringLiteral("gravarReunioesAutomaticamente")).value_or(false));
    QTEST(registro.linhas(), "registros");

    // Toda chamada é ao serviço pedido, num dos dois lugares.
    for (const auto& c : armazem.chamadas()) {
        QCOMPARE(c.servico, servico);
        QVERIFY(c.lugar == arquivo || c.lugar == destino);
    }
    // Com a marca posta ou sem direito, nenhuma chamada ao chaveiro.
    if (marcaAntes || alvo == arquivo)
        QCOMPARE(armazem.chamadas().size(), 0);
    // A cópia do arquivo só sai depois que o destino conferiu os mesmos bytes.
    bool conferida = false;
    // Walks the key calls in recorded order. conferida becomes true at the first destination read,
    // and any file delete seen before that fails the test.
    for (const auto& c : armazem.chamadas()) {
        if (c.conta != contaChave)
            continue;
        if (c.operacao == Op::ler && c.lugar == destino)
            conferida = true;
        if (c.operacao == Op::apagar && c.lugar == arquivo)
            QVERIFY2(conferida, "a chave do arquivo saiu antes de o destino ser conferido");
    }
}

// A mark stored as the text "true" does not count as set. The migration runs, copies K1 to the
// destination and then stores a real boolean mark.
void TesteMigracao::marcaQueNaoEhBooleanoNaoContaComoPosta() {
    ArmazemNaMemoria armazem;
    armazem.por(contaChave, arquivo, K1);
    PreferenciasNaMemoria preferencias;
    preferencias.definirTexto(MigracaoDoChaveiro::chaveDaMarca, QStringLiteral("true"));
    QCOMPARE(MigracaoDoChaveiro::preparar(destino, servico, armazem, preferencias), destino);
    QCOMPARE(armazem.item(contaChave, destino), std::optional<QByteArray>(K1));
    QCOMPARE(preferencias.booleano(MigracaoDoChaveiro::chaveDaMarca), std::optional<bool>(true));
}

void TesteMigracao::segundaPartidaNaoTocaOChaveiro() {
    // Uma partida que regravou não marca; a seguinte confere tudo de novo, já no destino, e marca.
    ArmazemNaMemoria armazem;
    armazem.por(contaChave, arquivo, K1);
    // Only a delete with vez 1 reaches every place. So the first start has to rewrite the key and
    // leaves the mark unset, and the second start finds the key already in the destination and
    // marks.
    armazem.apagarAtingeTodos = [](const ArmazemNaMemoria::Chamada& c) { return c.vez == 1; };
    PreferenciasNaMemoria preferencias;
    QCOMPARE(MigracaoDoChaveiro::preparar(destino, servico, armazem, preferencias), destino);
    QVERIFY(!preferencias.booleano(MigracaoDoChaveiro::chaveDaMarca).has_value());

    QCOMPARE(MigracaoDoChaveiro::preparar(destino, servico, armazem, preferencias), destino);
    QCOMPARE(preferencias.booleano(MigracaoDoChaveiro::chaveDaMarca), std::optional<bool>(true));
    QCOMPARE(armazem.item(contaChave, destino), std::optional<QByteArray>(K1));

    // With the mark now set, the third start must make no store call at all.
    const auto antes = armazem.chamadas().size();
    QCOMPARE(MigracaoDoChaveiro::preparar(destino, servico, armazem, preferencias), destino);
    QCOMPARE(armazem.chamadas().size(), antes);
}

QTEST_GUILESS_MAIN(TesteMigracao)
#include "teste_migracao.moc"

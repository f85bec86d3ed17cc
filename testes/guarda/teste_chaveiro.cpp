/*
 * Testa a camada do chaveiro sobre um armazém em memória. FalhaDoChaveiro transforma um código de
 * situação em texto. LugarDoChaveiro escolhe o lugar de arquivo ou o lugar de proteção de dados do
 * grupo do app a partir de um valor JSON ou de um arquivo JSON. Chaveiro::chave lê a chave de 32
 * bytes do lugar pedido e só a cria e guarda quando o booleano permite. ArmazemNaMemoria registra
 * cada chamada e pode falhar operações escolhidas, o que permite verificar que uma leitura com
 * falha nunca leva à criação e que uma gravação com falha nunca devolve uma chave não guardada.
 */
#include "guarda/Chaveiro.h"
#include "guarda/FalhaDoChaveiro.h"

#include "ArmazemNaMemoria.h"

#include <QTemporaryDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Op = ArmazemNaMemoria::Operacao;

namespace {
// Os dois lugares esperados: arquivo, e destino com grupoDoApp.
const LugarDoChaveiro arquivo = LugarDoChaveiro::arquivo();
const LugarDoChaveiro destino = LugarDoChaveiro::protecaoDeDados(LugarDoChaveiro::grupoDoApp);
}  // namespace

class TesteChaveiro : public QObject {
    Q_OBJECT

private slots:
    void textosDaFalha_data();
    void textosDaFalha();
    void lugarDesteProcesso_data();
    void lugarDesteProcesso();
    void lugarDoArquivoDeInformacoes();
    void igualdadeDosLugares();
    void chaveGuardadaEhDevolvida();
    void chaveCriadaSoQuandoPode();
    void semChaveESemPoderCriar();
    void erroDeLeituraPassaSemCriar();
    void erroDeGravacaoNaoDevolveChaveNova();
    void apagarRepassaAoArmazem();
};

// Exige o texto de não encontrado para a situação de item inexistente. Os outros códigos,
// inclusive um positivo, viram a mensagem genérica com o número entre parênteses.
void TesteChaveiro::textosDaFalha_data() {
    QTest::addColumn<qint32>("situacao");
    QTest::addColumn<QString>("texto");
    QTest::newRow("item inexistente") << qint32(-25300)
        << QStringLiteral("A chave das gravações não está no chaveiro deste computador. As gravações cifradas "
                          "não abrem e nenhuma chave nova foi criada.");
    QTest::newRow("sem serviço") << FalhaDoChaveiro::semServico
        << QStringLiteral("Não foi possível acessar o chaveiro (-25291).");
    QTest::newRow("trancado") << FalhaDoChaveiro::trancado
        << QStringLiteral("Não foi possível acessar o chaveiro (-25308).");
    QTest::newRow("positivo") << qint32(7) << QStringLiteral("Não foi possível acessar o chaveiro (7).");
}

void TesteChaveiro::textosDaFalha() {
    QFETCH(qint32, situacao);
    const FalhaDoChaveiro falha(situacao);
    QCOMPARE(falha.situacao(), situacao);
    QTEST(falha.descricao(), "texto");
}

void TesteChaveiro::lugarDesteProcesso_data() {
    QTest::addColumn<QJsonValue>("grupos");
    QTest::addColumn<LugarDoChaveiro>("lugar");
    const QString g = LugarDoChaveiro::grupoDoApp;
    QTest::newRow("ausente") << QJsonValue(QJsonValue::Undefined) << arquivo;
    QTest::newRow("nulo") << QJsonValue() << arquivo;
    QTest::newRow("lista vazia") << QJsonValue(QJsonArray()) << arquivo;
    QTest::newRow("só o grupo") << QJsonValue(QJsonArray{g}) << destino;
    QTest::newRow("entre outros") << QJsonValue(QJsonArray{QStringLiteral("X.outro"), g}) << destino;
    QTest::newRow("outro grupo") << QJsonValue(QJsonArray{QStringLiteral("K3V9PX2QWL.outro")}) << arquivo;
    QTest::newRow("texto em vez de lista") << QJsonValue(g) << arquivo;
    QTest::newRow("lista com outro tipo") << QJsonValue(QJsonArray{g, 3}) << arquivo;
    QTest::newRow("maiúsculas não casam") << QJsonValue(QJsonArray{g.toUpper()}) << arquivo;
}

void TesteChaveiro::lugarDesteProcesso() {
    QFETCH(QJsonValue, grupos);
    QTEST(LugarDoChaveiro::desteProcesso(grupos), "lugar");
}

// Arquivo ausente dá arquivo. JSON válido com keychain-access-groups contendo o grupo dá destino.
// JSON quebrado volta a dar arquivo.
void TesteChaveiro::lugarDoArquivoDeInformacoes() {
    // Arquivo ausente → arquivo.
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("tavelo-info.json"));
    QCOMPARE(LugarDoChaveiro::doArquivoDeInformacoes(caminho), arquivo);

    QFile info(caminho);
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(QJsonDocument(QJsonObject{{QStringLiteral("keychain-access-groups"),
                                          QJsonArray{LugarDoChaveiro::grupoDoApp}}})
                   .toJson());
    info.close();
    QCOMPARE(LugarDoChaveiro::doArquivoDeInformacoes(caminho), destino);

    QVERIFY(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write("{ quebrado");
    info.close();
    QCOMPARE(LugarDoChaveiro::doArquivoDeInformacoes(caminho), arquivo);
}

// Os lugares se comparam por tipo e texto do grupo. Proteção de dados com grupo vazio ainda difere
// de arquivo.
void TesteChaveiro::igualdadeDosLugares() {
    QVERIFY(arquivo == LugarDoChaveiro::arquivo());
    QVERIFY(destino == LugarDoChaveiro::protecaoDeDados(QStringLiteral("K3V9PX2QWL.taveloapp")));
    QVERIFY(!(destino == LugarDoChaveiro::protecaoDeDados(QStringLiteral("outro"))));
    QVERIFY(!(destino == arquivo));
    QVERIFY(!(LugarDoChaveiro::protecaoDeDados(QString()) == arquivo));
}

// Uma chave guardada volta com exatamente uma chamada ao armazém. Pedida em arquivo, sem permissão
// para criar, não existe e lança exceção.
void TesteChaveiro::chaveGuardadaEhDevolvida() {
    ArmazemNaMemoria armazem;
    const QByteArray guardada(32, '\x5a');
    armazem.por(Chaveiro::contaDaChave, destino, guardada);
    QCOMPARE(Chaveiro::chave(Chaveiro::servicoPadrao, true, destino, armazem), guardada);
    QCOMPARE(armazem.chamadas().size(), 1);
    // Só o lugar pedido conta: no arquivo não há chave.
    QVERIFY_THROWS_EXCEPTION(FalhaDoChaveiro, Chaveiro::chave(Chaveiro::servicoPadrao, false, arquivo, armazem));
}

// Com permissão, uma chave ausente é criada com 32 bytes e guardada no lugar pedido como único
// item. Uma nova leitura devolve a mesma chave, e outro armazém gera uma diferente.
void TesteChaveiro::chaveCriadaSoQuandoPode() {
    ArmazemNaMemoria um;
    const QByteArray primeira = Chaveiro::chave(Chaveiro::servicoPadrao, true, destino, um);
    QCOMPARE(primeira.size(), 32);
    QCOMPARE(um.item(Chaveiro::contaDaChave, destino), std::optional<QByteArray>(primeira));
    QCOMPARE(um.quantosItens(), 1);
    // Lida de novo, é a mesma; criada noutro chaveiro, é outra.
    QCOMPARE(Chaveiro::chave(Chaveiro::servicoPadrao, false, destino, um), primeira);
    ArmazemNaMemoria dois;
    QVERIFY(Chaveiro::chave(Chaveiro::servicoPadrao, true, destino, dois) != primeira);
}

// Sem chave e sem permissão: lança naoEncontrado, o armazém fica vazio e só foram feitas chamadas
// de leitura.
void TesteChaveiro::semChaveESemPoderCriar() {
    ArmazemNaMemoria armazem;
    try {
        Chaveiro::chave(Chaveiro::servicoPadrao, false, destino, armazem);
        QFAIL("devia lançar");
    } catch (const FalhaDoChaveiro& f) {
        QCOMPARE(f.situacao(), FalhaDoChaveiro::naoEncontrado);
        QVERIFY(f.descricao().contains(QStringLiteral("não está no chaveiro deste computador")));
    }
    QCOMPARE(armazem.quantosItens(), 0);
    for (const auto& c : armazem.chamadas())
        QVERIFY(c.operacao == Op::ler);
}

// Uma leitura trancada se propaga mesmo quando criar é permitido, e nada é guardado.
void TesteChaveiro::erroDeLeituraPassaSemCriar() {
    ArmazemNaMemoria armazem;
    armazem.falhar = [](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
        if (c.operacao == Op::ler)
            return FalhaDoChaveiro::trancado;
        return std::nullopt;
    };
    try {
        Chaveiro::chave(Chaveiro::servicoPadrao, true, destino, armazem);
        QFAIL("devia lançar");
    } catch (const FalhaDoChaveiro& f) {
        QCOMPARE(f.situacao(), FalhaDoChaveiro::trancado);
    }
    QCOMPARE(armazem.quantosItens(), 0);
}

// Uma falha de gravação se propaga em vez de devolver a chave nova, e o armazém fica vazio.
void TesteChaveiro::erroDeGravacaoNaoDevolveChaveNova() {
    ArmazemNaMemoria armazem;
    armazem.falhar = [](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
        if (c.operacao == Op::gravar)
            return FalhaDoChaveiro::semServico;
        return std::nullopt;
    };
    try {
        Chaveiro::chave(Chaveiro::servicoPadrao, true, destino, armazem);
        QFAIL("devia lançar");
    } catch (const FalhaDoChaveiro& f) {
        QCOMPARE(f.situacao(), FalhaDoChaveiro::semServico);
    }
    QCOMPARE(armazem.quantosItens(), 0);
}

// apagar remove só o item no lugar indicado. A mesma conta em destino continua lá.
void TesteChaveiro::apagarRepassaAoArmazem() {
    ArmazemNaMemoria armazem;
    armazem.por(QStringLiteral("sessao-do-portal"), arquivo, "s");
    armazem.por(QStringLiteral("sessao-do-portal"), destino, "d");
    Chaveiro::apagar(Chaveiro::servicoPadrao, QStringLiteral("sessao-do-portal"), arquivo, armazem);
    QVERIFY(!armazem.item(QStringLiteral("sessao-do-portal"), arquivo));
    QCOMPARE(armazem.item(QStringLiteral("sessao-do-portal"), destino), std::optional<QByteArray>("d"));
}

QTEST_GUILESS_MAIN(TesteChaveiro)
#include "teste_chaveiro.moc"

// Os tokens de desenho: as 40 cores nas duas aparências, a tipografia, os raios,
// os espaços e as iniciais do rodapé.

#include "telas/Aparencia.h"
#include "telas/ContaNoRodape.h"
#include "telas/CoresDaTela.h"
#include "telas/Espaco.h"
#include "telas/Fontes.h"
#include "telas/Raio.h"
#include "telas/TipografiaDaTela.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

// QtTest runs these slots in the order they are declared. The initTestCase and cleanup slots are
// special: the first runs once before everything, the second after each test.
class TesteTokens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cores_data();
    void cores();
    void quarentaNomesTodosDistintos();
    void aparenciaForcadaAvisaSoQuandoMuda();
    void esquemaDoDesktop_data();
    void esquemaDoDesktop();

    void postScript_data();
    void postScript();
    void escala();
    void fontesRegistradasUmaVez();
    void fonteDeCadaEstilo_data();
    void fonteDeCadaEstilo();

    void raiosEEspacos();

    void iniciais_data();
    void iniciais();
};

void TesteTokens::initTestCase() {
    // The fonts are registered once before any test. fontesRegistradasUmaVez expects Geist to be
    // present already on entry.
    Fontes::registrar();
}

void TesteTokens::cleanup() {
    // Undoes any forced appearance, so a dark mode forced in one test does not affect the next.
    Aparencia::instancia().forcar(std::nullopt);
}

// Each row gives the hyphenated name used by Cor::todas and the camelCase property on CoresDaTela.
// Then come the light and dark hex values. There are 40 rows, matching the count checked in
// quarentaNomesTodosDistintos.
void TesteTokens::cores_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QByteArray>("propriedade");
    QTest::addColumn<QString>("claro");
    QTest::addColumn<QString>("escuro");
    QTest::newRow("acento") << QStringLiteral("acento") << QByteArray("acento") << QStringLiteral("#0B5F73") << QStringLiteral("#8FD0DE");
    QTest::newRow("acento-fundo") << QStringLiteral("acento-fundo") << QByteArray("acentoFundo") << QStringLiteral("#E3F2F5") << QStringLiteral("#14343C");
    QTest::newRow("atencao") << QStringLiteral("atencao") << QByteArray("atencao") << QStringLiteral("#3A4654") << QStringLiteral("#D5DCE4");
    QTest::newRow("atencao-fundo") << QStringLiteral("atencao-fundo") << QByteArray("atencaoFundo") << QStringLiteral("#E8EDF2") << QStringLiteral("#2A3340");
    QTest::newRow("borda") << QStringLiteral("borda") << QByteArray("borda") << QStringLiteral("#E6EAEE") << QStringLiteral("#29313B");
    QTest::newRow("borda-campo") << QStringLiteral("borda-campo") << QByteArray("bordaCampo") << QStringLiteral("#858F9C") << QStringLiteral("#62707F");
    QTest::newRow("borda-forte") << QStringLiteral("borda-forte") << QByteArray("bordaForte") << QStringLiteral("#D5DBE1") << QStringLiteral("#3A4450");
    QTest::newRow("controle") << QStringLiteral("controle") << QByteArray("controle") << QStringLiteral("#EEF1F4") << QStringLiteral("#222932");
    QTest::newRow("divisor") << QStringLiteral("divisor") << QByteArray("divisor") << QStringLiteral("#EEF1F4") << QStringLiteral("#222932");
    QTest::newRow("erro") << QStringLiteral("erro") << QByteArray("erro") << QStringLiteral("#8B2C2C") << QStringLiteral("#F0B4B0");
    QTest::newRow("erro-fundo") << QStringLiteral("erro-fundo") << QByteArray("erroFundo") << QStringLiteral("#F8ECEC") << QStringLiteral("#3A2222");
    QTest::newRow("erro-suave") << QStringLiteral("erro-suave") << QByteArray("erroSuave") << QStringLiteral("#C98A8A") << QStringLiteral("#C08C89");
    QTest::newRow("erro-vivo") << QStringLiteral("erro-vivo") << QByteArray("erroVivo") << QStringLiteral("#B85656") << QStringLiteral("#E07C76");
    QTest::newRow("folha") << QStringLiteral("folha") << QByteArray("folha") << QStringLiteral("#FAFBFC") << QStringLiteral("#131820");
    QTest::newRow("fundo") << QStringLiteral("fundo") << QByteArray("fundo") << QStringLiteral("#F4F6F8") << QStringLiteral("#0E1217");
    QTest::newRow("hover") << QStringLiteral("hover") << QByteArray("hover") << QStringLiteral("#EEF1F4") << QStringLiteral("#1F262E");
    QTest::newRow("linha") << QStringLiteral("linha") << QByteArray("linha") << QStringLiteral("#E6EAEE") << QStringLiteral("#29313B");
    QTest::newRow("linha-funcional") << QStringLiteral("linha-funcional") << QByteArray("linhaFuncional") << QStringLiteral("#7E8B99") << QStringLiteral("#6A7A8C");
    QTest::newRow("marca") << QStringLiteral("marca") << QByteArray("marca") << QStringLiteral("#14181E") << QStringLiteral("#F4F6F8");
    QTest::newRow("modelo-1") << QStringLiteral("modelo-1") << QByteArray("modelo1") << QStringLiteral("#0B5F73") << QStringLiteral("#8FD0DE");
    QTest::newRow("modelo-2") << QStringLiteral("modelo-2") << QByteArray("modelo2") << QStringLiteral("#5C9BAA") << QStringLiteral("#5C9BAA");
    QTest::newRow("modelo-3") << QStringLiteral("modelo-3") << QByteArray("modelo3") << QStringLiteral("#A9CCD4") << QStringLiteral("#3F6F7B");
    QTest::newRow("modelo-4") << QStringLiteral("modelo-4") << QByteArray("modelo4") << QStringLiteral("#6B7686") << QStringLiteral("#9AA5B3");
    QTest::newRow("modelo-5") << QStringLiteral("modelo-5") << QByteArray("modelo5") << QStringLiteral("#C3CAD3") << QStringLiteral("#5B6573");
    QTest::newRow("neutro") << QStringLiteral("neutro") << QByteArray("neutro") << QStringLiteral("#AEB8C3") << QStringLiteral("#6A7A8C");
    QTest::newRow("serie-1") << QStringLiteral("serie-1") << QByteArray("serie1") << QStringLiteral("#0B5F73") << QStringLiteral("#8FD0DE");
    QTest::newRow("serie-2") << QStringLiteral("serie-2") << QByteArray("serie2") << QStringLiteral("#5B4BB7") << QStringLiteral("#B3A8F0");
    QTest::newRow("serie-3") << QStringLiteral("serie-3") << QByteArray("serie3") << QStringLiteral("#2E7D32") << QStringLiteral("#8FCF92");
    QTest::newRow("serie-4") << QStringLiteral("serie-4") << QByteArray("serie4") << QStringLiteral("#AD2F6B") << QStringLiteral("#F09AC0");
    QTest::newRow("serie-5") << QStringLiteral("serie-5") << QByteArray("serie5") << QStringLiteral("#1F5FA8") << QStringLiteral("#8FB8EF");
    QTest::newRow("serie-6") << QStringLiteral("serie-6") << QByteArray("serie6") << QStringLiteral("#4F6475") << QStringLiteral("#B4C3CF");
    QTest::newRow("serie-7") << QStringLiteral("serie-7") << QByteArray("serie7") << QStringLiteral("#7B3FA0") << QStringLiteral("#D0A6E6");
    QTest::newRow("serie-8") << QStringLiteral("serie-8") << QByteArray("serie8") << QStringLiteral("#5A6E00") << QStringLiteral("#C5D67A");
    QTest::newRow("suave") << QStringLiteral("suave") << QByteArray("suave") << QStringLiteral("#4E5968") << QStringLiteral("#B7C0CB");
    QTest::newRow("sucesso") << QStringLiteral("sucesso") << QByteArray("sucesso") << QStringLiteral("#0F5C40") << QStringLiteral("#8FCBB0");
    QTest::newRow("sucesso-fundo") << QStringLiteral("sucesso-fundo") << QByteArray("sucessoFundo") << QStringLiteral("#E5F4ED") << QStringLiteral("#163028");
    QTest::newRow("sucesso-vivo") << QStringLiteral("sucesso-vivo") << QByteArray("sucessoVivo") << QStringLiteral("#2F8F6A") << QStringLiteral("#5FBF95");
    QTest::newRow("superficie") << QStringLiteral("superficie") << QByteArray("superficie") << QStringLiteral("#FFFFFF") << QStringLiteral("#171C23");
    QTest::newRow("terciario") << QStringLiteral("terciario") << QByteArray("terciario") << QStringLiteral("#66707D") << QStringLiteral("#8693A2");
    QTest::newRow("texto") << QStringLiteral("texto") << QByteArray("texto") << QStringLiteral("#14181E") << QStringLiteral("#F4F6F8");}

void TesteTokens::cores() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, propriedade);
    QFETCH(QString, claro);
    QFETCH(QString, escuro);

    const auto& todas = Cor::todas();
    QVERIFY2(todas.contains(nome), qPrintable(nome));
    const Cor cor = todas.value(nome);
    // resolver(false) gives the light value and resolver(true) the dark one.
    QCOMPARE(cor.resolver(false), QColor(claro));
    QCOMPARE(cor.resolver(true), QColor(escuro));
    // An alpha of 255 means the dark value is fully opaque.
    QCOMPARE(cor.resolver(true).alpha(), 255);

    // O QML lê o mesmo token, já resolvido na aparência atual, e acompanha a troca.
    CoresDaTela cores;
    // The spy proves CoresDaTela notifies QML when the appearance changes.
    QSignalSpy mudou(&cores, &CoresDaTela::mudou);
    Aparencia::instancia().forcar(false);
    // The property is read by name through the meta-object, the same way QML reaches it.
    QCOMPARE(cores.property(propriedade.constData()).value<QColor>(), QColor(claro));
    QCOMPARE(cor.atual(), QColor(claro));
    Aparencia::instancia().forcar(true);
    QCOMPARE(cores.property(propriedade.constData()).value<QColor>(), QColor(escuro));
    QCOMPARE(cor.atual(), QColor(escuro));
    // porNome looks up the hyphenated name and answers in the current appearance.
    QCOMPARE(cores.porNome(nome), QColor(escuro));
    // At least one signal, not exactly two. Forcing light may not change anything if the desktop
    // was already light, but going to dark always does.
    QVERIFY(mudou.count() >= 1);
}

void TesteTokens::quarentaNomesTodosDistintos() {
    const auto& todas = Cor::todas();
    // Exactly 40 entries, so a token left out of cores_data would fail here.
    QCOMPARE(todas.size(), 40);
    // Nomes que dividem valores continuam sendo tokens separados e iguais.
    QCOMPARE(todas.value(QStringLiteral("borda")), todas.value(QStringLiteral("linha")));
    QCOMPARE(todas.value(QStringLiteral("controle")), todas.value(QStringLiteral("divisor")));
    QCOMPARE(todas.value(QStringLiteral("marca")), todas.value(QStringLiteral("texto")));
    // Cor compares by value. Tokens with identical colors are equal, while a token with different
    // colors is not, as the next line checks.
    QCOMPARE(Cor::acento, Cor::modelo1);
    QCOMPARE(Cor::acento, Cor::serie1);
    QVERIFY(!(Cor::acento == Cor::acentoFundo));
    // Cada token tem a sua propriedade no QML.
    int propriedades = 0;
    const QMetaObject& meta = CoresDaTela::staticMetaObject;
    // The loop starts at propertyOffset, so inherited properties such as objectName are not
    // counted.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (meta.property(i).metaType() == QMetaType::fromType<QColor>())
            ++propriedades;
    }
    QCOMPARE(propriedades, 40);
    CoresDaTela cores;
    // An unknown name gives black rather than an invalid color.
    QCOMPARE(cores.porNome(QStringLiteral("nao-existe")), QColor(Qt::black));
}

void TesteTokens::aparenciaForcadaAvisaSoQuandoMuda() {
    auto& aparencia = Aparencia::instancia();
    // Forcing light before creating the spy fixes a known starting state. Then repeating the same
    // value must emit nothing.
    aparencia.forcar(false);
    QSignalSpy mudou(&aparencia, &Aparencia::escuraMudou);
    aparencia.forcar(false);
    QCOMPARE(mudou.count(), 0);
    aparencia.forcar(true);
    QCOMPARE(mudou.count(), 1);
    QVERIFY(aparencia.escura());
    // forcada reports the forced value, separate from escura, which reports the result.
    QCOMPARE(aparencia.forcada(), std::optional<bool>(true));
    aparencia.forcar(true);
    QCOMPARE(mudou.count(), 1);
}

void TesteTokens::esquemaDoDesktop_data() {
    QTest::addColumn<uint>("esquema");
    QTest::addColumn<std::optional<bool>>("escura");
    // Only 1 and 2 map to a preference. 0 and any unknown value such as 7 give std::nullopt,
    // meaning "follow the default".
    QTest::newRow("sem preferência") << 0u << std::optional<bool>();
    QTest::newRow("prefere escuro") << 1u << std::optional<bool>(true);
    QTest::newRow("prefere claro") << 2u << std::optional<bool>(false);
    QTest::newRow("valor desconhecido") << 7u << std::optional<bool>();
}

void TesteTokens::esquemaDoDesktop() {
    QFETCH(uint, esquema);
    QFETCH(std::optional<bool>, escura);
    QCOMPARE(Aparencia::doEsquema(esquema), escura);
}

void TesteTokens::postScript_data() {
    QTest::addColumn<QString>("familia");
    QTest::addColumn<int>("peso");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("Geist 400") << QStringLiteral("Geist") << 400 << QStringLiteral("Geist-Regular");
    QTest::newRow("Geist 500") << QStringLiteral("Geist") << 500 << QStringLiteral("Geist-Medium");
    QTest::newRow("Geist 600") << QStringLiteral("Geist") << 600 << QStringLiteral("Geist-SemiBold");
    QTest::newRow("Geist Mono 400") << QStringLiteral("Geist Mono") << 400 << QStringLiteral("GeistMono-Regular");
    QTest::newRow("Geist Mono 500") << QStringLiteral("Geist Mono") << 500 << QStringLiteral("GeistMono-Medium");
    QTest::newRow("Geist Mono 600") << QStringLiteral("Geist Mono") << 600 << QStringLiteral("GeistMono-SemiBold");
    // Leading, trailing and repeated spaces are all removed from the family part, so " Geist  Mono
    // " becomes "GeistMono".
    QTest::newRow("vários espaços") << QStringLiteral(" Geist  Mono ") << 500 << QStringLiteral("GeistMono-Medium");
    // A weight above every listed weight gets the heaviest listed style, here SemiBold.
    QTest::newRow("peso fora da tabela") << QStringLiteral("Geist") << 700 << QStringLiteral("Geist-SemiBold");
}

void TesteTokens::postScript() {
    QFETCH(QString, familia);
    QFETCH(int, peso);
    QFETCH(QString, esperado);
    // The family is given three weights here. The style name after the hyphen comes from the
    // weight.
    QCOMPARE((Familia{familia, {400, 500, 600}}.postScript(peso)), esperado);
}

void TesteTokens::escala() {
    QCOMPARE(Tipografia::sans.nome, QStringLiteral("Geist"));
    QCOMPARE(Tipografia::sans.pesos, (QList<int>{400, 500, 600}));
    QCOMPARE(Tipografia::mono.nome, QStringLiteral("Geist Mono"));
    QCOMPARE(Tipografia::mono.pesos, (QList<int>{400, 500}));
    QCOMPARE(Familia::estilos().value(400), QStringLiteral("Regular"));
    QCOMPARE(Familia::estilos().value(500), QStringLiteral("Medium"));
    QCOMPARE(Familia::estilos().value(600), QStringLiteral("SemiBold"));

    // O título: 26 pontos, peso 600, tracking −0,025 → −0,65 ponto.
    QCOMPARE(Tipografia::titulo.tamanho, 26.0);
    QCOMPARE(Tipografia::titulo.peso, 600);
    // The tracking is stored as a fraction of the size: −0.025 × 26 = −0.65.
    QVERIFY(qAbs(Tipografia::titulo.espacamento() - -0.65) < 1e-9);
    // O QFont guarda o espaçamento em 1/64 de pixel.
    QVERIFY(qAbs(Tipografia::sans.fonte(Tipografia::titulo).letterSpacing() - -0.65) <= 1.0 / 64);
    QCOMPARE(Tipografia::sans.fonte(Tipografia::titulo).letterSpacingType(), QFont::AbsoluteSpacing);

    // O corpo tem o tamanho da fonte padrão da interface, em pixels lógicos.
    const QFont sistema = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A system font set in points has no pixel size (pixelSize gives -1). In that case QFontInfo
    // gives the resolved size.
    const double esperado = sistema.pixelSize() > 0 ? sistema.pixelSize() : QFontInfo(sistema).pixelSize();
    // A tolerance of one pixel allows for rounding between points and pixels.
    QVERIFY2(qAbs(Tipografia::corpo().tamanho - esperado) <= 1.0,
             qPrintable(QStringLiteral("%1 ≠ %2").arg(Tipografia::corpo().tamanho).arg(esperado)));
    QCOMPARE(Tipografia::corpo().peso, 400);
    QCOMPARE(Tipografia::corpo().tracking, 0.0);
    // Emphasis keeps the body size and only raises the weight.
    QCOMPARE(Tipografia::destaque().tamanho, Tipografia::corpo().tamanho);
    QCOMPARE(Tipografia::destaque().peso, 600);

    // E o QML lê a mesma escala.
    TipografiaDaTela tipografia;
    // The QML side exposes the 26-point title as a whole pixel count.
    QCOMPARE(tipografia.titulo()->pixels(), 26);
    QVERIFY(qAbs(tipografia.titulo()->espacamento() - -0.65) < 1e-9);
    QCOMPARE(tipografia.corpo()->tamanho(), Tipografia::corpo().tamanho);
    QCOMPARE(tipografia.destaque()->peso(), 600);
    QCOMPARE(tipografia.sans(), QStringLiteral("Geist"));
}

void TesteTokens::fontesRegistradasUmaVez() {
    // Registration already happened in initTestCase. These names are what the repeat calls below
    // must leave unchanged.
    const QStringList antes = Fontes::familias();
    QVERIFY2(antes.contains(QStringLiteral("Geist")), qPrintable(antes.join(u',')));
    QVERIFY(antes.contains(QStringLiteral("Geist Mono")));
    Fontes::registrar();
    Fontes::registrar();
    QCOMPARE(Fontes::familias(), antes);
    // Cada família registrada vem uma vez só do banco de fontes.
    QCOMPARE(QFontDatabase::families().count(QStringLiteral("Geist")), 1);
}

// There is no Geist Mono 600 row, because the mono family has only 400 and 500.
void TesteTokens::fonteDeCadaEstilo_data() {
    QTest::addColumn<QString>("familia");
    QTest::addColumn<int>("peso");
    QTest::addColumn<QString>("estilo");
    QTest::newRow("Geist Regular") << QStringLiteral("Geist") << 400 << QStringLiteral("Regular");
    QTest::newRow("Geist Medium") << QStringLiteral("Geist") << 500 << QStringLiteral("Medium");
    QTest::newRow("Geist SemiBold") << QStringLiteral("Geist") << 600 << QStringLiteral("SemiBold");
    QTest::newRow("Geist Mono Regular") << QStringLiteral("Geist Mono") << 400 << QStringLiteral("Regular");
    QTest::newRow("Geist Mono Medium") << QStringLiteral("Geist Mono") << 500 << QStringLiteral("Medium");
}

void TesteTokens::fonteDeCadaEstilo() {
    QFETCH(QString, familia);
    QFETCH(int, peso);
    QFETCH(QString, estilo);
    // The family is given just the weight under test, and the font is asked for at 14 px, as the
    // pixelSize check confirms.
    const Familia f{familia, {peso}};
    const QFont fonte = f.fonte(Estilo{14, peso, 0});
    const QFontInfo info(fonte);
    // QFontInfo reports the font actually matched. Passing here shows the registered face is used,
    // not a fallback with the same name.
    QCOMPARE(info.family(), familia);
    QCOMPARE(info.styleName(), estilo);
    QCOMPARE(fonte.pixelSize(), 14);
}

void TesteTokens::raiosEEspacos() {
    const auto raios = Raio::todos();
    // Five named corner radii in a fixed order.
    QCOMPARE(raios.size(), 5);
    const QList<QPair<QString, double>> esperados{{QStringLiteral("campo"), 12}, {QStringLiteral("card"), 16},
                                                  {QStringLiteral("folha"), 20}, {QStringLiteral("modal"), 24},
                                                  {QStringLiteral("pilula"), 999}};
    QCOMPARE(raios, esperados);
    // The spacing scale has eight steps.
    QCOMPARE(Espaco::todos(), (QList<double>{4, 8, 12, 16, 24, 32, 48, 64}));
}

void TesteTokens::iniciais_data() {
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("esperado");
    // The initials use the first and last usable words, uppercased, so a middle name is skipped.
    QTest::newRow("três palavras: primeira e última") << QStringLiteral("Ana Beatriz Souza") << QStringLiteral("AS");
    QTest::newRow("duas palavras") << QStringLiteral("joão silva") << QStringLiteral("JS");
    QTest::newRow("uma palavra, uma letra") << QStringLiteral("Desconectado") << QStringLiteral("D");
    QTest::newRow("vazio") << QString() << QStringLiteral("?");
    QTest::newRow("só espaços") << QStringLiteral("   ") << QStringLiteral("?");
    QTest::newRow("espaços sobrando") << QStringLiteral("  ana   bia  ") << QStringLiteral("AB");
    // "3M", "@time" and "2x" contain a digit or symbol and are skipped. That leaves "Brasil" and
    // "Carla", so "BC".
    QTest::newRow("palavras com algarismo ou símbolo ficam fora")
        << QStringLiteral("3M Brasil @time Carla 2x") << QStringLiteral("BC");
    // If no word qualifies the result is "?", the same as for empty or blank text.
    QTest::newRow("sem letra nenhuma") << QStringLiteral("123 !@# 4") << QStringLiteral("?");
    QTest::newRow("uma letra entre símbolos") << QStringLiteral("# Maria 42") << QStringLiteral("M");
    QTest::newRow("acentos") << QStringLiteral("élida ávila") << QStringLiteral("ÉÁ");
    // The combining accent stays attached to its letter, so the first initial is two code units.
    QTest::newRow("acento decomposto fica junto") << QStringLiteral("E\u0301lida Souza") << QStringLiteral("E\u0301S");
    // The ellipsis is not part of the letter, and a single word gives one initial.
    QTest::newRow("reticências") << QStringLiteral("Entrando…") << QStringLiteral("E");
}

void TesteTokens::iniciais() {
    QFETCH(QString, titulo);
    QFETCH(QString, esperado);
    QCOMPARE(ContaNoRodape::iniciais(titulo), esperado);
}

// This file uses QTEST_MAIN rather than the GUI-less version, because the font database and
// QFontInfo need a GUI application.
QTEST_MAIN(TesteTokens)
#include "teste_tokens.moc"

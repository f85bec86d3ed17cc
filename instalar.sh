#!/usr/bin/env bash
# Compila e instala o Tavelo para o usuário num dos ambientes e o abre.
#
#   ./instalar.sh laboratorio   Portal local em https://127.0.0.1:8443/ com CA própria
#   ./instalar.sh homologacao   Portal de homologação (endereço em ambientes.conf)
#   ./instalar.sh producao      Portal de produção (endereço em ambientes.conf)
#
# Instala em ~/.local no formato que se atualiza sozinho: lib/tavelo/versoes/<versão>/tavelo
# com o tavelo-info.json ao lado, lib/tavelo/atual (a versão em uso), bin/tavelo, a entrada
# .desktop, o metainfo, o ícone e as fontes. O laboratório também recebe as versões novas
# do Portal local (ferramentas/publicar-no-laboratorio.sh as publica). Variáveis opcionais:
# TAVELO_PREFIXO (outro destino), TAVELO_AMBIENTES (outro arquivo de endereços),
# TAVELO_PORTA_DO_LABORATORIO (outra porta do Portal local).
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

falhar() {
  printf 'instalar.sh: %s\n' "$1" >&2
  exit "${2:-1}"
}

uso() {
  cat <<'FIM'
Uso: ./instalar.sh laboratorio|homologacao|producao

  laboratorio   sobe o Portal local (127.0.0.1) e instala o Tavelo apontado para ele
  homologacao   instala o Tavelo apontado para o Portal de homologação
  producao      instala o Tavelo apontado para o Portal de produção

Os endereços de homologacao e producao ficam em ambientes.conf.
FIM
}

# ---- 1. Ambiente e endereço, antes de qualquer mudança na máquina ----

[ $# -eq 1 ] || { uso >&2; exit 2; }
ambiente=$1
case "$ambiente" in
  laboratorio|homologacao|producao) ;;
  -h|--help) uso; exit 0 ;;
  *) uso >&2; falhar "ambiente desconhecido: \"$ambiente\". Use laboratorio, homologacao ou producao." 2 ;;
esac

# Confere o endereço como o app confere (https com host) e recusa o que não cabe no
# arquivo de informações (aspas, barras invertidas, espaços, controles).
conferir_endereco() {
  local endereco=$1 origem=$2
  case "$endereco" in
    *[[:space:]\"\\]*|*[[:cntrl:]]*)
      falhar "o endereço do Portal de $ambiente em $origem tem espaços, aspas ou barras invertidas: $endereco" 2 ;;
  esac
  [[ "$endereco" =~ ^https://([^/?#]+) ]] ||
    falhar "o endereço do Portal de $ambiente em $origem não é https: $endereco" 2
  local autoridade=${BASH_REMATCH[1]}
  local host=${autoridade##*@}
  host=${host%:*}
  [ -n "$host" ] || falhar "o endereço do Portal de $ambiente em $origem não tem host: $endereco" 2
}

prefixo=${TAVELO_PREFIXO:-$HOME/.local}
dados_do_laboratorio="${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-laboratorio"
chave_do_laboratorio="$dados_do_laboratorio/chave-de-atualizacao.pem"
autoridade=""
if [ "$ambiente" = laboratorio ]; then
  porta=${TAVELO_PORTA_DO_LABORATORIO:-8443}
  [[ "$porta" =~ ^[0-9]{1,5}$ ]] && [ "$porta" -ge 1 ] && [ "$porta" -le 65535 ] ||
    falhar "porta do laboratório inválida: $porta" 2
  endereco="https://127.0.0.1:$porta/"
  autoridade="$dados_do_laboratorio/portal/ca.pem"
else
  configuracao=${TAVELO_AMBIENTES:-$raiz/ambientes.conf}
  [ -r "$configuracao" ] || falhar "não encontrei o arquivo de endereços $configuracao." 2
  # Lido como texto, nunca executado: a última linha "ambiente=..." vale.
  endereco=$(sed -n "s/^[[:space:]]*$ambiente[[:space:]]*=[[:space:]]*//p" "$configuracao" | tail -n 1 |
             sed 's/[[:space:]]*$//')
  [ -n "$endereco" ] ||
    falhar "o endereço do Portal de $ambiente não está preenchido em $configuracao. Escreva a linha \"$ambiente=https://…/\" com o endereço do Portal e rode de novo." 2
  conferir_endereco "$endereco" "$configuracao"
fi
case "$prefixo" in
  /*) ;;
  *) falhar "TAVELO_PREFIXO precisa ser um caminho absoluto: $prefixo" 2 ;;
esac
[[ "$prefixo" =~ ^[A-Za-z0-9/._+-]+$ ]] ||
  falhar "a pasta de instalação $prefixo tem caracteres que a entrada .desktop não aceita; escolha outra com TAVELO_PREFIXO." 2

# ---- 2. Nada de trocar o executável com o Tavelo aberto ----

# Processos deste usuário cujo executável é um Tavelo (instalado ou compilado).
tavelo_aberto() {
  local p exe
  for p in /proc/[0-9]*; do
    [ -O "$p" ] || continue
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in
      */tavelo|*/tavelo" (deleted)") return 0 ;;
    esac
  done
  return 1
}
if tavelo_aberto; then
  falhar "o Tavelo está aberto. Feche-o (Sair, no menu do Tavelo) e rode o instalar.sh de novo; nenhuma gravação se perde."
fi

# ---- 3. Pacotes Debian para compilar e rodar ----

# Só os pacotes de compilação e do Portal local; os de testes (servidor de som e chaveiro
# próprios) ficam de fora, para não disputar com os do desktop.
listas=("$raiz/.ci/pacotes/base.txt" "$raiz/.ci/pacotes/portal-local.txt")
mapfile -t pacotes < <(sed 's/#.*//' "${listas[@]}" | xargs -n 1)
faltam=()
for pacote in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}\n' "$pacote" 2>/dev/null | grep -q '^install ok installed$' || faltam+=("$pacote")
done
if [ ${#faltam[@]} -gt 0 ]; then
  echo "Instalando os pacotes que faltam: ${faltam[*]}"
  sudo_=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || falhar "faltam pacotes (${faltam[*]}) e não há sudo; instale-os como root e rode de novo."
    sudo_=sudo
  fi
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${faltam[@]}"
fi

# ---- 4. Compilação com o endereço do ambiente ----

compilacao="$raiz/build-instalar"
configurar() {
  cmake -S "$raiz" -B "$compilacao" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVELO_TESTES=OFF -DTAVELO_BANCADA=OFF -DTAVELO_FUZZ=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefixo" \
    -DTAVELO_INSTALACAO_ATUALIZAVEL=ON \
    -DTAVELO_ENDERECO_DO_PORTAL="$endereco" \
    -DTAVELO_AUTORIDADE_DO_LABORATORIO="$autoridade" \
    -DTAVELO_APPCAST="$1" -DTAVELO_CHAVE_PUBLICA_DO_APPCAST="$2" \
    -DTAVELO_EXEC_DA_ENTRADA="$prefixo/bin/tavelo" > /dev/null ||
    falhar "o CMake não configurou a compilação (veja a mensagem acima)."
}
compilar() {
  if ! cmake --build "$compilacao" --target "$@" >> "$compilacao/compilacao.log" 2>&1; then
    grep -E 'error|erro|FAILED' "$compilacao/compilacao.log" | tail -n 20 >&2 || true
    falhar "a compilação falhou; veja $compilacao/compilacao.log."
  fi
}
echo "Compilando o Tavelo para $ambiente ($endereco) em $compilacao"
# Sem feed nem chave fora do laboratório (uma compilação anterior do laboratório não vaza).
configurar "" ""
mkdir -p "$compilacao"
: > "$compilacao/compilacao.log"
echo "(alguns minutos na primeira vez; o registro fica em $compilacao/compilacao.log)"
if [ "$ambiente" = laboratorio ]; then
  # A chave de assinatura do laboratório: criada uma vez (0600), fora do repositório.
  # A pública e o feed do Portal local entram no arquivo de informações da compilação.
  compilar assinar-atualizacao
  mkdir -p "$dados_do_laboratorio"
  chmod 700 "$dados_do_laboratorio"
  chave_publica=$("$compilacao/ferramentas/portal-local/assinar-atualizacao" chave "$chave_do_laboratorio") ||
    falhar "não foi possível criar ou ler a chave de assinatura do laboratório $chave_do_laboratorio."
  chmod 600 "$chave_do_laboratorio"
  configurar "${endereco}atualizacoes/appcast.xml" "$chave_publica"
fi
compilar tavelo portal-local assinar-atualizacao

# ---- 5. Instalação para o usuário ----

echo "Instalando em $prefixo"
cmake --install "$compilacao" > /dev/null
[ "$ambiente" != laboratorio ] || cmake --install "$compilacao" --component laboratorio > /dev/null
if command -v update-desktop-database > /dev/null; then
  update-desktop-database -q "$prefixo/share/applications" 2> /dev/null || true
fi
[ -L "$prefixo/lib/tavelo/atual" ] && [ -x "$prefixo/lib/tavelo/atual/tavelo" ] ||
  falhar "a instalação em $prefixo/lib/tavelo não ficou no formato atualizável (falta a ligação atual)."
echo "Versão instalada: $(readlink "$prefixo/lib/tavelo/atual")"
echo "Arquivo de informações: $prefixo/lib/tavelo/atual/tavelo-info.json"

# ---- 6. O Portal local do laboratório ----

grafico=0
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || grafico=1

if [ "$ambiente" = laboratorio ]; then
  pasta_do_portal="$dados_do_laboratorio/portal"
  registro_do_portal="$dados_do_laboratorio/portal.log"
  arquivo_do_pid="$dados_do_laboratorio/portal.pid"
  executavel_do_portal="$prefixo/lib/tavelo/portal-local"
  mkdir -p "$pasta_do_portal"
  chmod 700 "$dados_do_laboratorio" "$pasta_do_portal"

  # Um Portal local que um instalar.sh anterior subiu sai antes (só se o pid ainda é dele).
  if [ -r "$arquivo_do_pid" ]; then
    anterior=$(cat "$arquivo_do_pid")
    if [[ "$anterior" =~ ^[0-9]+$ ]] && [ -O "/proc/$anterior" ]; then
      case "$(readlink "/proc/$anterior/exe" 2>/dev/null)" in
        */portal-local|*/portal-local" (deleted)")
          kill -TERM "$anterior" 2> /dev/null || true
          for _ in $(seq 50); do [ -d "/proc/$anterior" ] || break; sleep 0.2; done ;;
      esac
    fi
    rm -f "$arquivo_do_pid"
  fi

  # O feed começa vazio a cada instalação: uma versão publicada antes trocaria o que
  # acabou de ser compilado pelo executável antigo.
  pasta_das_atualizacoes="$pasta_do_portal/atualizacoes"
  mkdir -p "$pasta_das_atualizacoes"
  rm -f "$pasta_das_atualizacoes"/tavelo-*.tar "$pasta_das_atualizacoes/itens.json"
  cat > "$pasta_das_atualizacoes/appcast.xml" <<'FIM'
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:tavelo="urn:tavelo:atualizacao">
    <channel>
        <title>Tavelo</title>
    </channel>
</rss>
FIM

  echo "Subindo o Portal local em $endereco (dados em $pasta_do_portal)"
  setsid nohup "$executavel_do_portal" --porta "$porta" --dados "$pasta_do_portal" --autorizacao manual \
    > "$registro_do_portal" 2>&1 < /dev/null &
  pid_do_portal=$!
  echo "$pid_do_portal" > "$arquivo_do_pid"
  pronto=0
  for _ in $(seq 100); do
    if grep -q '^portal-local pronto ' "$registro_do_portal" 2> /dev/null; then pronto=1; break; fi
    [ -d "/proc/$pid_do_portal" ] || break
    sleep 0.2
  done
  if [ "$pronto" -ne 1 ]; then
    tail -n 5 "$registro_do_portal" >&2 || true
    falhar "o Portal local não subiu na porta $porta (outra coisa a usa?). Veja $registro_do_portal."
  fi
  [ -r "$autoridade" ] || falhar "o Portal local não criou a autoridade certificadora $autoridade."
fi

# ---- 7. Abrir o Tavelo ----

registro_do_app="${XDG_STATE_HOME:-$HOME/.local/state}/tavelo/saida.log"
mkdir -p "$(dirname "$registro_do_app")"
if [ "$grafico" -eq 1 ]; then
  setsid nohup "$prefixo/bin/tavelo" --instalado > "$registro_do_app" 2>&1 < /dev/null &
  pid_do_app=$!
  sleep 2
  if [ ! -d "/proc/$pid_do_app" ]; then
    # Uma saída rápida com status 0 é outra instância que veio para a frente.
    if ! wait "$pid_do_app"; then
      cat "$registro_do_app" >&2 || true
      falhar "o Tavelo não abriu. Veja $registro_do_app."
    fi
  fi
  echo "Tavelo aberto."
else
  echo "Sem sessão gráfica: abra o Tavelo pelo menu de aplicativos ou com: $prefixo/bin/tavelo --instalado"
fi

if [ "$ambiente" = laboratorio ]; then
  pagina="${endereco}gravacoes"
  echo "Gravações recebidas pelo Portal local: $pagina"
  echo "O navegador não conhece a autoridade do laboratório: para ver as páginas sem aviso,"
  echo "importe $autoridade como autoridade certificadora nas configurações dele."
  if [ "$grafico" -eq 1 ] && command -v xdg-open > /dev/null; then
    xdg-open "$pagina" > /dev/null 2>&1 < /dev/null || true
  fi
  echo "Para parar o Portal local: kill \$(cat $arquivo_do_pid)"
  echo "Para publicar uma versão nova no laboratório: ferramentas/publicar-no-laboratorio.sh <versão> [--critica]"
fi

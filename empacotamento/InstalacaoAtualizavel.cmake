# Passo final do cmake --install: põe a versão no formato que se atualiza sozinho.
#
#   <prefixo>/lib/tavelo/versoes/<versão>/{tavelo,tavelo-info.json}
#   <prefixo>/lib/tavelo/atual -> versoes/<versão>      (trocado com um rename)
#   <prefixo>/bin/tavelo -> ../lib/tavelo/atual/tavelo  (o caminho estável)
#
# As regras comuns acabaram de instalar o executável e o arquivo de informações em
# lib/tavelo (o formato plano); este passo os leva para versoes/<versão>, o que também
# migra uma instalação plana anterior. Uma instalação para um pacote (DESTDIR, como a
# do CPack) fica plana: quem a atualiza é o gerenciador de pacotes.
# Variáveis: _tavelo_versao, _tavelo_pasta, _tavelo_bin e _tavelo_atualizavel (padrão
# da configuração; cmake -DTAVELO_INSTALACAO_ATUALIZAVEL=OFF -P cmake_install.cmake troca).
if(DEFINED TAVELO_INSTALACAO_ATUALIZAVEL)
  set(_tavelo_atualizavel "${TAVELO_INSTALACAO_ATUALIZAVEL}")
endif()
if(NOT _tavelo_atualizavel OR NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

set(_app "${CMAKE_INSTALL_PREFIX}/${_tavelo_pasta}")
set(_versoes "${_app}/versoes")
set(_destino "${_versoes}/${_tavelo_versao}")
set(_novo "${_versoes}/.${_tavelo_versao}.instalando")
set(_velha "${_versoes}/.${_tavelo_versao}.velha")
message(STATUS "Instalação atualizável: ${_destino}")
if(IS_DIRECTORY "${_app}/atual" AND NOT IS_SYMLINK "${_app}/atual")
  message(FATAL_ERROR "${_app}/atual é uma pasta, não uma ligação; apague-a e instale de novo.")
endif()

file(REMOVE_RECURSE "${_novo}" "${_velha}")
file(MAKE_DIRECTORY "${_novo}")
foreach(_arquivo tavelo tavelo-info.json)
  if(NOT EXISTS "${_app}/${_arquivo}" OR IS_SYMLINK "${_app}/${_arquivo}")
    message(FATAL_ERROR "Falta ${_app}/${_arquivo} para a instalação atualizável.")
  endif()
  file(RENAME "${_app}/${_arquivo}" "${_novo}/${_arquivo}")
endforeach()
# A mesma versão instalada de novo: a anterior sai do caminho e é apagada no fim.
if(EXISTS "${_destino}" OR IS_SYMLINK "${_destino}")
  file(RENAME "${_destino}" "${_velha}")
endif()
file(RENAME "${_novo}" "${_destino}")

# Ligações novas renomeadas por cima das antigas: quem abre o app nunca vê o meio.
function(_tavelo_ligar alvo caminho)
  get_filename_component(_pasta "${caminho}" DIRECTORY)
  get_filename_component(_nome "${caminho}" NAME)
  set(_temporaria "${_pasta}/.${_nome}.novo")
  file(REMOVE "${_temporaria}")
  file(CREATE_LINK "${alvo}" "${_temporaria}" SYMBOLIC)
  file(RENAME "${_temporaria}" "${caminho}")
endfunction()
_tavelo_ligar("versoes/${_tavelo_versao}" "${_app}/atual")
file(MAKE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${_tavelo_bin}")
_tavelo_ligar("../${_tavelo_pasta}/atual/tavelo" "${CMAKE_INSTALL_PREFIX}/${_tavelo_bin}/tavelo")

# Sem sobras: versões anteriores, pastas a meio e a versão substituída.
file(GLOB _entradas LIST_DIRECTORIES true "${_versoes}/*" "${_versoes}/.*")
foreach(_entrada IN LISTS _entradas)
  get_filename_component(_nome "${_entrada}" NAME)
  if(NOT _nome STREQUAL _tavelo_versao AND NOT _nome STREQUAL "." AND NOT _nome STREQUAL "..")
    file(REMOVE_RECURSE "${_entrada}")
  endif()
endforeach()
file(REMOVE "${_app}/.atual.novo")

# O manifesto (install_manifest.txt) diz onde os arquivos ficaram: a pasta da versão e a
# ligação atual no lugar do executável e do arquivo de informações planos.
if(DEFINED CMAKE_INSTALL_MANIFEST_FILES)
  list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${_app}/tavelo" "${_app}/tavelo-info.json")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_destino}/tavelo" "${_destino}/tavelo-info.json" "${_app}/atual")
  list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
endif()
set(_tavelo_instalou_atualizavel TRUE)

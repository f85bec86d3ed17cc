# Último passo do cmake --install no formato atualizável: a lista do que esta instalação pôs
# no prefixo (o manifesto, caminhos absolutos, um por linha) vai para lib/tavelo/instalacao.txt,
# onde o "instalar.sh remover" a lê para apagar só o que é do Tavelo. O que o motor de
# atualização troca depois fica todo dentro de lib/tavelo.
if(NOT _tavelo_instalou_atualizavel)
  return()
endif()
set(_lista "${CMAKE_INSTALL_PREFIX}/${_tavelo_pasta}/instalacao.txt")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_lista}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
string(REPLACE ";" "\n" _conteudo "${CMAKE_INSTALL_MANIFEST_FILES}")
file(WRITE "${_lista}" "${_conteudo}\n")

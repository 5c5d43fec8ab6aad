# The web build's copy of the sources (FOLDER): web play deciphers nothing, so every bundle is stored plain.
file(READ ${FOLDER}/content.json description)
string(JSON count LENGTH "${description}" bundles)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON description SET "${description}" bundles ${i} encrypted false)
endforeach()
file(WRITE ${FOLDER}/content.json "${description}")

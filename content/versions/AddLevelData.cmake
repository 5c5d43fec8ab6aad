# Resource version 2 adds a 4 MiB data bundle, so that its download has progress to show: written into the
# version's content folder (FOLDER) at build time, with its entry in that folder's content.json.
file(READ ${FOLDER}/content.json description)
string(JSON count LENGTH "${description}" bundles)
string(JSON description SET "${description}" bundles ${count}
       [=[{"name": "levels", "encrypted": true, "assets": [{"location": "DatasGroup_levels", "kind": "Text", "file": "levels.bytes"}]}]=])
file(WRITE ${FOLDER}/content.json "${description}")
set(line "level data of resource version 2, sixty-four bytes in each line\n")
string(REPEAT "${line}" 65536 data)
file(WRITE ${FOLDER}/levels.bytes "${data}")

# Makes the site: SOURCE/index.html with the page's script and the Worker's (SOURCE/worker.js
# after the module MODULE) put in, as OUT/index.html. One file: it opens from file://, where a
# page can start no Worker from another file, and makes no request once loaded.
file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/page.js script)
file(READ ${MODULE} module)
file(READ ${SOURCE}/worker.js worker)
string(FIND "${module}${worker}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "the Worker's script holds </script")
endif()
string(REPLACE "/*PAGE*/" "${script}" page "${page}")
string(REPLACE "/*WORKER*/" "${module}\n${worker}" page "${page}")
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/index.html "${page}")

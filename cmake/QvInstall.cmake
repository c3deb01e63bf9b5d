# Where an installed qvhost keeps its files, below the installation prefix. The module and
# the host libraries go to a private folder that nothing else links against; the host
# finds its files relative to its own executable, so an unpacked tree works wherever it is.
include_guard(GLOBAL)

set(QV_INSTALL_BINDIR bin)
set(QV_INSTALL_LIBDIR lib/qvhost)
set(QV_INSTALL_DATADIR share/qvhost)
set(QV_INSTALL_DOCDIR share/doc/qvhost)
set(QV_INSTALL_MANDIR share/man/man1)

# The same folders seen from the executable's.
file(RELATIVE_PATH QV_LIBDIR_FROM_BINDIR /prefix/${QV_INSTALL_BINDIR} /prefix/${QV_INSTALL_LIBDIR})
file(RELATIVE_PATH QV_DATADIR_FROM_BINDIR /prefix/${QV_INSTALL_BINDIR} /prefix/${QV_INSTALL_DATADIR})

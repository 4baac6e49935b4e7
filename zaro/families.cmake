# The families' test sets (adapters/moduleN/diag, declared by each family's
# diag_family call): built into the diagnostics library, since their
# routines call the library's generic ones. Their include folders stay
# private to them.
get_property(ZARO_FAMILY_OBJECT_LIBRARIES GLOBAL PROPERTY DIAG_FAMILY_DIAG_LIBRARIES)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} ${ZARO_FAMILY_OBJECT_LIBRARIES})

// Not built into any program: the DroppedGuardIsDiagnosed test compiles it and expects the
// compiler to object that the guard is dropped at once, as ScopeGuard is [[nodiscard]].

#include "Format/Sql/SqlFile.h"

void dropsTheGuard(quor::db::sql::File& file) {
    file.createTransaction();
}

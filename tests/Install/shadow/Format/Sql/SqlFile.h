// A product's own header that happens to share its name with one of QuorSql's. It comes first on
// the consumer's include path; QuorSql's headers must find their own files, never this one.
#error "a QuorSql header included the consumer's own header of the same name"

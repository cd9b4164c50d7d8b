# Sourced first, with the script's own arguments (TUI SOURCE_DIR), by the
# end-to-end scripts that need a keyring of their own: outside the test
# keyring the script is skipped (status 77); otherwise it runs again inside a
# private keyring session.
if [[ -z ${KELVARO_TEST_KEYRING:-} ]]; then
  echo "SKIP: needs the test keyring (scripts/with-test-keyring)"
  exit 77
fi
if [[ -z ${KELVARO_E2E_PRIVATE_KEYRING:-} ]]; then
  KELVARO_E2E_PRIVATE_KEYRING=1 exec "$2/scripts/with-test-keyring" bash "$0" "$@"
fi

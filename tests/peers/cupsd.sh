#!/bin/sh
# A print server of the test's own: Debian's cupsd with every path of it in the folder DIR,
# listening on the socket DIR/cups.sock only, browsing off, one raw queue "test" whose
# capture backend appends each job to DIR/out. A file DIR/out.fail makes the backend fail
# the job; DIR/out.slow makes it hang until the job is cancelled.
# Usage: cupsd.sh DIR (runs cupsd in the foreground; stop it with SIGTERM).
set -eu
dir=$(cd "$1" && pwd)
mkdir -p "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/tmp" "$dir/log" "$dir/bin/backend"
for d in daemon notifier filter cgi-bin monitor; do
  [ -e "/usr/lib/cups/$d" ] && ln -sfn "/usr/lib/cups/$d" "$dir/bin/$d"
done
cat > "$dir/bin/backend/capture" <<'SH'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
out="${DEVICE_URI#capture:}"
[ -e "$out.fail" ] && exit 1
if [ -e "$out.slow" ]; then sleep 60; exit 1; fi
if [ -n "${6:-}" ]; then cat "$6" >> "$out"; else cat >> "$out"; fi
exit 0
SH
# Owner-only, so cupsd runs it as the user it runs as (root on the test machines).
chmod 700 "$dir/bin/backend/capture"
cat > "$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
CONF
if [ ! -e "$dir/etc/printers.conf" ]; then
  cat > "$dir/etc/printers.conf" <<CONF
<Printer test>
Info Test queue
DeviceURI capture:$dir/out
State Idle
Accepting Yes
Shared No
JobSheets none none
ErrorPolicy abort-job
</Printer>
CONF
fi
exec /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf"

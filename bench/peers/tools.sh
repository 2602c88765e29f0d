# The other tools a user would pick to move files, served from host B and fetched by host A, for
# bench/peers/peers.sh; sourced, not run. Every server reads the run's files in place
# ($work/files) and keeps its configuration, keys and logs in $work/srv.
#
# serve_TOOL B_NS B_IP starts the tool's server and sets server[TOOL] to its process id (the
# root of its process tree); get_TOOL B_IP DEST NAME... is the client's shell command that puts
# the named files into DEST, one after another or (with several names given to get_*_many) all
# at once.

declare -A server=()
srv="$work/srv"
http_port=8080
https_port=8443
rsync_port=8873
ssh_port=2222

# A self-signed certificate for every address B may have, and the keys for ssh, made per run.
make_keys() {
    local ips=$1 san="" ip
    mkdir -p "$srv/tls" "$srv/ssh"
    for ip in $ips; do san+="${san:+,}IP:$ip"; done
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj /CN=qb-bench -addext "subjectAltName=$san" \
        -keyout "$srv/tls/key.pem" -out "$srv/tls/cert.pem" 2>"$srv/tls/openssl.log"
    ssh-keygen -q -t ed25519 -N "" -f "$srv/ssh/host"
    ssh-keygen -q -t ed25519 -N "" -f "$srv/ssh/user"
    echo "* $(cat "$srv/ssh/host.pub")" >"$srv/ssh/known_hosts"
}

# start_server TOOL B_NS COMMAND...: COMMAND in B's namespace, a child of this script.
start_server() {
    local tool=$1 space=$2
    shift 2
    (exec setsid ip netns exec "$space" "$@" </dev/null >"$srv/$tool.out" 2>"$srv/$tool.err") &
    server[$tool]=$!
}

# tree PID: the process and all its descendants.
tree() {
    local p
    echo "$1"
    for p in $(pgrep -P "$1"); do tree "$p"; done
}

# stop_server TOOL: ends the server and every process it started (nginx's workers outlive a
# master that is killed).
stop_server() {
    kill -9 $(tree "${server[$1]}") 2>/dev/null || true
    wait "${server[$1]}" 2>/dev/null || true
    unset "server[$1]"
}

listening() { ip netns exec "$1" bash -c "exec 3<>/dev/tcp/$2/$3" 2>/dev/null; }

# nginx for both http and https: sendfile, as it comes.
serve_http() {
    local space=$1 ip=$2 d="$srv/nginx-$2"
    mkdir -p "$d"
    cat >"$d/nginx.conf" <<CONF
user root;
worker_processes auto;
daemon off;
pid $d/nginx.pid;
error_log $d/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    default_type application/octet-stream;
    client_body_temp_path $d/body;
    proxy_temp_path $d/proxy;
    fastcgi_temp_path $d/fastcgi;
    uwsgi_temp_path $d/uwsgi;
    scgi_temp_path $d/scgi;
    server {
        listen $ip:$http_port;
        listen $ip:$https_port ssl;
        ssl_certificate $srv/tls/cert.pem;
        ssl_certificate_key $srv/tls/key.pem;
        root $work/files;
    }
}
CONF
    start_server http "$space" nginx -p "$d/" -e "$d/error.log" -c "$d/nginx.conf"
    wait_for 10 "nginx listens" listening "$space" "$ip" "$https_port"
}

# curl_many SCHEME B_IP DEST NAME...: one curl, up to 8 connections at once.
curl_many() {
    local scheme=$1 ip=$2 dest=$3 port=$http_port n cfg
    shift 3
    [ "$scheme" = https ] && port=$https_port
    cfg="$srv/curl-$RANDOM.cfg"
    for n in "$@"; do
        printf 'url = "%s://%s:%s/%s"\noutput = "%s/%s"\n' "$scheme" "$ip" "$port" \
            "$(relative "$n")" "$dest" "$n"
    done >"$cfg"
    echo "curl -sSf --cacert '$srv/tls/cert.pem' -Z --parallel-max 8 -K '$cfg'"
}
get_http() { curl_many http "$@"; }
get_https() { curl_many https "$@"; }

# relative NAME: the name's path under $work/files.
relative() { local p; p=$(source_of "$1"); echo "${p#"$work/files/"}"; }

serve_rsync() {
    local space=$1 ip=$2 d="$srv/rsync-$2"
    mkdir -p "$d"
    cat >"$d/rsyncd.conf" <<CONF
use chroot = no
[files]
    path = $work/files
    read only = yes
    uid = root
    gid = root
CONF
    start_server rsync "$space" rsync --daemon --no-detach --config="$d/rsyncd.conf" \
        --address="$ip" --port="$rsync_port" --log-file="$d/rsyncd.log"
    wait_for 10 "rsync listens" listening "$space" "$ip" "$rsync_port"
}

# get_rsync B_IP DEST NAME...: one rsync for one file or for the whole small folder, one
# rsync per file (at once) for several large files.
get_rsync() {
    local ip=$1 dest=$2 n url="rsync://$1:$rsync_port/files"
    shift 2
    if [ $# -eq 1 ]; then
        echo "rsync -a '$url/$(relative "$1")' '$dest/'"
    elif [[ $(relative "$1") == small/* ]]; then
        echo "rsync -a '$url/small/' '$dest/'"
    else
        for n in "$@"; do printf "rsync -a '%s/%s' '%s/' & " "$url" "$(relative "$n")" "$dest"; done
        echo 'for j in $(jobs -p); do wait "$j"; done'
    fi
}

# sshd needs its own empty folder /run/sshd; it gets one on a /run of its own (a mount
# namespace of its own), so the host's /run stays as it was.
serve_scp() {
    local space=$1 ip=$2 d="$srv/ssh"
    cat >"$d/sshd_config-$ip" <<CONF
ListenAddress $ip:$ssh_port
HostKey $d/host
AuthorizedKeysFile $d/user.pub
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $d/sshd-$ip.pid
PrintLastLog no
UseDNS no
Subsystem sftp internal-sftp
CONF
    start_server scp "$space" unshare -m sh -c \
        'mount -t tmpfs none /run && mkdir -m 755 /run/sshd && exec /usr/sbin/sshd -D -e -f "$0"' \
        "$d/sshd_config-$ip"
    wait_for 10 "sshd listens" listening "$space" "$ip" "$ssh_port"
}

# get_scp B_IP DEST NAME...: one scp for one file or for the small folder's files, one scp per
# file (at once) for several large files.
get_scp() {
    local ip=$1 dest=$2 n opts
    shift 2
    opts="-q -F /dev/null -i '$srv/ssh/user' -o BatchMode=yes -o UserKnownHostsFile='$srv/ssh/known_hosts' -P $ssh_port"
    if [ $# -eq 1 ]; then
        echo "scp $opts 'root@$ip:$(source_of "$1")' '$dest/'"
    elif [[ $(relative "$1") == small/* ]]; then
        echo "scp $opts 'root@$ip:$work/files/small/*' '$dest/'"
    else
        for n in "$@"; do printf "scp %s 'root@%s:%s' '%s/' & " "$opts" "$ip" "$(source_of "$n")" "$dest"; done
        echo 'for j in $(jobs -p); do wait "$j"; done'
    fi
}

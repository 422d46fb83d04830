// zk

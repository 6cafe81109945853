# A service with two listeners, written the native way.
name    = "web"
replicas = 3
ratio   = 0.25
enabled = true
tags    = ["edge", "eu-west-1",]

/* Each listener is a labelled block; repeating the block
   adds another entry. */
listener "http" {
  port = 80
}
listener "https" {
  port = 443
  tls {
    cert = "/etc/ssl/${domain}.pem"
  }
}

motd = <<-EOT
    Welcome
      to web
    EOT
